#pragma once

#include "inventory/Risk.h"
#include "records/Uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// What every observation of one file shares; a report holds it once per file.
struct ObservedFile {
    // The file as the scanner reached it (not resolved); Linux path bytes.
    std::string path = {};
    // SHA-256 of the whole file as read; empty until the file has been read completely.
    std::string fingerprint = {};
    // The folder an observation's `findingFingerprint` is relative to: the root of the Git
    // repository that holds the file, or else the first scan root that contains it (its
    // folder, for a root that is a file). Absolute, no trailing slash.
    std::string findingBase = {};
    // Where `path` leads when it is a symbolic link that was followed (a dotfile kept in a
    // dotfiles repository); empty otherwise.
    std::string linkTarget = {};

    bool operator==(const ObservedFile&) const = default;
};

// A variable's name as a file spells it. Names of up to 31 bytes, nearly all of them, are held
// in place; a longer one takes a heap block. Reads like the text it holds.
class ObservedName {
public:
    static constexpr std::size_t kInPlace = 31;

    ObservedName() noexcept = default;
    explicit ObservedName(std::string_view text);
    ObservedName(const ObservedName& other) : ObservedName(other.view()) {}
    ObservedName(ObservedName&& other) noexcept;
    ObservedName& operator=(const ObservedName& other);
    ObservedName& operator=(ObservedName&& other) noexcept;
    ObservedName& operator=(std::string_view text) { return *this = ObservedName(text); }
    ~ObservedName() { release(); }

    std::string_view view() const noexcept {
        return inPlace() ? std::string_view(text_, size_) : heapView();
    }
    operator std::string_view() const noexcept { return view(); } // NOLINT: reads as text
    operator std::string() const { return std::string(view()); }  // NOLINT: reads as text
    std::string str() const { return std::string(view()); }
    const char* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size_ == 0; }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    int compare(std::string_view other) const noexcept { return view().compare(other); }

    friend bool operator==(const ObservedName& a, const ObservedName& b) noexcept {
        return a.view() == b.view();
    }
    bool operator==(std::string_view text) const noexcept { return view() == text; }
    friend auto operator<=>(const ObservedName& a, const ObservedName& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::ostream& operator<<(std::ostream& out, const ObservedName& name);

private:
    bool inPlace() const noexcept { return size_ <= kInPlace; }
    char* heap() const noexcept;
    std::string_view heapView() const noexcept;
    void release() noexcept;

    // The bytes themselves, or in front the address of a heap block that holds the length and
    // then the bytes. Byte-aligned, so that the name takes 32 bytes.
    char text_[kInPlace] = {};
    // The length, or kOnHeap.
    std::uint8_t size_ = 0;
    static constexpr std::uint8_t kOnHeap = 0xFF;
};

static_assert(sizeof(ObservedName) == 32);

// A finding's value-free identifier: the 32 bytes of a SHA-256 digest, held in place and
// written as 64 lower-case hex digits only where a report shows it. All zero bytes, which no
// digest gives in practice, stand for none.
class FindingFingerprint {
public:
    using Bytes = std::array<std::uint8_t, 32>;
    static constexpr std::size_t kHexSize = 64;

    FindingFingerprint() = default;
    explicit FindingFingerprint(const Bytes& bytes) noexcept : bytes_(bytes) {}
    // Exactly 64 hex digits in either case; anything else yields nothing.
    static std::optional<FindingFingerprint> fromHex(std::string_view text) noexcept;

    // Empty without a digest.
    std::string hex() const;
    // The hex text, so that a fingerprint reads like the text reports print.
    operator std::string() const { return hex(); } // NOLINT: reads as its text
    bool empty() const noexcept { return bytes_ == Bytes{}; }
    const Bytes& bytes() const noexcept { return bytes_; }

    bool operator==(const FindingFingerprint&) const = default;
    auto operator<=>(const FindingFingerprint&) const = default;
    bool operator==(std::string_view text) const { return hex() == text; }

private:
    Bytes bytes_{};
};

// JSON writes the hex text (found by argument-dependent lookup, for any JSON type).
template <typename Json>
void to_json(Json& json, const FindingFingerprint& fingerprint) {
    json = fingerprint.hex();
}

// An observation's risks in the order they were found, each at most once, held inline.
class RiskList {
public:
    RiskList() = default;
    RiskList(std::initializer_list<Risk> risks);
    RiskList(const std::vector<Risk>& risks); // NOLINT: converts like the list it replaces

    const Risk* begin() const noexcept { return items_.data(); }
    const Risk* end() const noexcept { return items_.data() + size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Inline: the scanner asks this a few times for each of millions of observations.
    bool contains(Risk risk) const noexcept {
        for (std::uint8_t i = 0; i < size_; ++i) {
            if (items_[i] == risk) {
                return true;
            }
        }
        return false;
    }
    // Appends the risk unless the list holds it already.
    void push_back(Risk risk) {
        if (!contains(risk) && size_ < items_.size()) {
            items_[size_++] = risk;
        }
    }

    bool operator==(const RiskList& other) const noexcept;
    bool operator==(const std::vector<Risk>& other) const noexcept;

private:
    std::array<Risk, risks::all.size()> items_{};
    std::uint8_t size_ = 0;
};

// One literal assignment found by a scan. It never holds the assignment's value.
struct Observation {
    Observation() = default;
    Observation(std::string_view name, std::string source, std::size_t line, RiskList risks = {},
                std::string fingerprint = {}, std::optional<Uuid> valueGroup = std::nullopt);
    Observation(std::string_view name, std::shared_ptr<const ObservedFile> file, std::size_t line);

    ObservedName name;
    std::shared_ptr<const ObservedFile> file;
    std::size_t line = 0;
    RiskList risks;
    std::optional<Uuid> valueGroup;
    // A value-free identifier that stays the same when lines move, on another machine or when
    // the repository is scanned from elsewhere: SHA-256 of the file's path
    // relative to `findingBase()`, NUL, the name, NUL, and the decimal count of assignments of
    // that name in the file up to this one. What reports print as the observation's
    // fingerprint; `fingerprint()` is only for verifying an import.
    FindingFingerprint findingFingerprint = {};
    // The credential format the value has (ValueShapes::Format), or 0: only the judgement of a
    // value, never anything of the value itself. One byte with the next, which the record
    // has room for without growing.
    std::uint8_t format : 7 = 0;
    // Found in a template file, which is read for credential formats only.
    std::uint8_t inTemplate : 1 = 0;

    // The parts of `file`; empty without one.
    const std::string& source() const noexcept;
    const std::string& fingerprint() const noexcept;
    const std::string& findingBase() const noexcept;

    // source + ":" + line + ":" + name, e.g. "/work/app/.env:3:API_TOKEN".
    std::string id() const;
    bool hasRisk(Risk risk) const noexcept { return risks.contains(risk); }
    // Appends the risk unless the observation already carries it.
    void addRisk(Risk risk) { risks.push_back(risk); }

    // Compares what the files say, not where they are held.
    bool operator==(const Observation& other) const;
};

} // namespace korvanta
