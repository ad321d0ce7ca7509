#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace korvanta {

// An incremental SHA-256 computation. Throws GuardError (unsafeFile) when the library cannot
// start one, which only happens when memory runs out.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    // Lowercase hexadecimal digest, 64 characters. Call once.
    std::string hex();

    static std::string hexOf(std::string_view bytes);

private:
    struct Deleter {
        void operator()(evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, Deleter> context_;
};

} // namespace korvanta
