#pragma once

#include "models/Observation.h"
#include "records/Uuid.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace korvanta {

// Recognises equal values without keeping them: each value is reduced to HMAC-SHA256 under a
// 256-bit key drawn for this one grouper, and the key is wiped when the grouper goes away.
class ValueGrouper {
public:
    ValueGrouper();
    ~ValueGrouper();
    ValueGrouper(const ValueGrouper&) = delete;
    ValueGrouper& operator=(const ValueGrouper&) = delete;

    // The group of a value; nothing for the empty value.
    std::optional<Uuid> group(std::string_view value);

private:
    struct Keyed;
    std::unique_ptr<Keyed> keyed_;
    std::map<std::array<std::uint8_t, 32>, Uuid> groups_;
};

// Marks observations that share the value of a plaintext secret (secretAlias, then a second
// chance at publicSecret for client-exposed names).
void applySharedValuePass(std::vector<Observation>& observations);

} // namespace korvanta
