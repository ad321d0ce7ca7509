#pragma once

#include "inventory/Observation.h"
#include "records/Uuid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace korvanta {

// Recognises equal values without keeping them: each value is reduced to HMAC-SHA256 under a
// 256-bit key drawn for this one grouper, and the key is wiped when the grouper goes away.
class ValueGrouper {
public:
    using Mac = std::array<std::uint8_t, 32>;

    ValueGrouper();
    ~ValueGrouper();
    ValueGrouper(const ValueGrouper&) = delete;
    ValueGrouper& operator=(const ValueGrouper&) = delete;

    // The group of a value; nothing for the empty value.
    std::optional<Uuid> group(std::string_view value);
    // The keyed hash of a non-empty value (nothing for the empty one). Safe to call from
    // several threads at once; the groups are then drawn in order with groupIndex.
    std::optional<Mac> macOf(std::string_view value) const;
    // Groups are numbered from 0 in the order they first appear.
    std::uint32_t groupIndex(const Mac& mac);
    // Makes room for this many groups in all, so that a large file grows the table once.
    void reserve(std::size_t groups);
    // Asks the processor to fetch the table slot where `mac` would be looked up, so that a
    // loop over many MACs waits for memory once rather than once per MAC.
    void prefetch(const Mac& mac) const noexcept;
    const Uuid& groupId(std::uint32_t index) const { return ids_[index]; }
    std::size_t groupCount() const noexcept { return ids_.size(); }

private:
    // An open-addressing table from MAC to group number: eight bytes a slot and no allocation
    // per group, so that a lookup touches one cache line of the table. The MAC is uniformly
    // distributed, so its first bytes are a good hash already: the low ones choose the slot,
    // the next four are kept in it, and only a slot whose four bytes match is compared with
    // the whole MAC of its group.
    struct Slot {
        std::uint32_t tag;
        // The group number plus one; 0 marks a free slot.
        std::uint32_t group;
    };
    void grow(std::size_t slots);
    Uuid nextGroupId();

    struct Keyed;
    std::unique_ptr<Keyed> keyed_;
    std::vector<Slot> slots_;
    // By group number.
    std::vector<Mac> macs_;
    std::vector<Uuid> ids_;
    // Random bytes for new group identifiers, drawn in batches rather than per group.
    std::array<std::uint8_t, 16 * 64> randomPool_{};
    std::size_t poolOffset_ = randomPool_.size();
};

// Marks observations that share the value of a plaintext secret (secretAlias, then a second
// chance at publicSecret for client-exposed names).
void applySharedValuePass(std::vector<Observation>& observations);
// The same with each observation's group given by number (kNoGroup for none) and, by group
// number, whether a plaintext secret holds that value (groups past its end: none does).
inline constexpr std::uint32_t kNoGroup = UINT32_MAX;
void applySharedValuePass(std::vector<Observation>& observations,
                          const std::vector<std::uint32_t>& groups,
                          const std::vector<bool>& secretGroups);

} // namespace korvanta
