#pragma once

#include "inventory/Observation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// The finding fingerprints of one file: SHA-256 of the file's path below its
// base, NUL, the name, NUL, and the decimal count of assignments of that name so far. The
// path is hashed once for the file, and each fingerprint goes on from a copy of that state.
class FindingHash {
public:
    explicit FindingHash(std::string_view findingPath);
    ~FindingHash();
    FindingHash(FindingHash&&) noexcept;
    FindingHash& operator=(FindingHash&&) noexcept;

    FindingFingerprint of(std::string_view name, std::size_t count) const;
    // Fills in the finding fingerprints of found[begin, end), whose counts are counts[i],
    // sixteen side by side where the processor allows.
    void fill(std::vector<Observation>& found, const std::vector<std::uint32_t>& counts,
              std::size_t begin, std::size_t end) const;

private:
    struct State;
    std::unique_ptr<State> afterPath_;
};

} // namespace korvanta
