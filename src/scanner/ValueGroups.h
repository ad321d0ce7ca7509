#pragma once

#include "models/Observation.h"
#include "records/Uuid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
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

    using Mac = std::array<std::uint8_t, 32>;

    // The group of a value; nothing for the empty value.
    std::optional<Uuid> group(std::string_view value);
    // The keyed hash of a non-empty value (nothing for the empty one). Safe to call from
    // several threads at once; the groups are then drawn in order with groupOf.
    std::optional<Mac> macOf(std::string_view value) const;
    Uuid groupOf(const Mac& mac);

private:
    // The MAC is uniformly distributed, so its first bytes are a good hash already.
    struct MacHash {
        std::size_t operator()(const Mac& mac) const noexcept {
            std::size_t hash = 0;
            for (std::size_t i = 0; i < sizeof hash; ++i) {
                hash = (hash << 8) | mac[i];
            }
            return hash;
        }
    };
    Uuid nextGroupId();

    struct Keyed;
    std::unique_ptr<Keyed> keyed_;
    std::unordered_map<Mac, Uuid, MacHash> groups_;
    // Random bytes for new group identifiers, drawn in batches rather than per group.
    std::array<std::uint8_t, 16 * 64> randomPool_{};
    std::size_t poolOffset_ = randomPool_.size();
};

// Marks observations that share the value of a plaintext secret (secretAlias, then a second
// chance at publicSecret for client-exposed names).
void applySharedValuePass(std::vector<Observation>& observations);

} // namespace korvanta
