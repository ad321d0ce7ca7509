#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta {

// Overwrites memory in a way the optimiser may not remove.
void wipe(void* data, std::size_t size) noexcept;
// Overwrites the string's whole capacity, then empties it.
void wipe(std::string& text) noexcept;

// Appends to a buffer that holds secret bytes. When the buffer must grow, the old storage is
// wiped before it is released, so no copy is left behind in freed memory, and the whole pages
// of the new storage are left out of core files (MADV_DONTDUMP).
void appendWiping(std::string& buffer, std::string_view piece);

// A value of a variable held in memory: move-only, and wiped when it goes away. Build it with
// copyOf or appendWiping, which keep its whole pages out of core files.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string value) noexcept : value_(std::move(value)) {}
    // Copies bytes straight into the wiped buffer. Prefer it to the constructor when the source
    // is a view: a temporary std::string would keep a short value in its inline buffer.
    static Secret copyOf(std::string_view value);
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { wipe(other.value_); }
    Secret& operator=(Secret&& other) noexcept;
    ~Secret() { wipe(value_); }

    std::string_view view() const noexcept { return value_; }
    // For building a value in place (for example line by line); the buffer stays wiped on exit.
    std::string& buffer() noexcept { return value_; }
    bool empty() const noexcept { return value_.empty(); }
    std::size_t size() const noexcept { return value_.size(); }

private:
    std::string value_;
};

} // namespace korvanta
