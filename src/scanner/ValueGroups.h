#pragma once

#include "inventory/Observation.h"
#include "records/Uuid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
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
    // several threads at once.
    std::optional<Mac> macOf(std::string_view value) const;
    // The same for `count` values at once into `macs`, sixteen side by side where the
    // processor allows. Safe to call from several threads at once.
    void macsOf(const std::string_view* values, std::size_t count, std::optional<Mac>* macs) const;
    // Groups a run of values by their MACs (nothing for an empty value) under one hold of the
    // grouper's lock, and calls found(i, number, id) for each value i that has a group. Groups
    // are numbered from 0 in the order they are first seen. Safe to call from several threads
    // at once: which thread draws a group first decides only its number and identifier, never
    // which values share it.
    template <typename Found>
    void groupAll(const std::optional<Mac>* macs, std::size_t count, const Found& found) {
        const std::lock_guard guard(lock_);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kPrefetchDistance < count && macs[i + kPrefetchDistance]) {
                prefetch(*macs[i + kPrefetchDistance]);
            }
            if (macs[i]) {
                const std::uint32_t number = groupIndex(*macs[i]);
                found(i, number, ids_[number]);
            }
        }
    }
    // Makes room for this many more groups, so that a large file grows the table once.
    void reserveMore(std::size_t groups);
    std::size_t groupCount();

private:
    // How many MACs ahead of the one being grouped the table is asked to fetch.
    static constexpr std::size_t kPrefetchDistance = 8;

    std::uint32_t groupIndex(const Mac& mac);
    void reserve(std::size_t groups);
    // Asks the processor to fetch the table slot where `mac` would be looked up, so that a
    // loop over many MACs waits for memory once rather than once per MAC.
    void prefetch(const Mac& mac) const noexcept;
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
    // What the table keeps of a group's MAC: its first 128 bits. Two different values share
    // them with a chance of about one in 2^128, and a large file's groups take half the memory.
    using Kept = std::array<std::uint8_t, 16>;
    static Kept kept(const Mac& mac) noexcept;

    struct Keyed;
    std::unique_ptr<Keyed> keyed_;
    // Guards everything below.
    std::mutex lock_;
    std::vector<Slot> slots_;
    // By group number.
    std::vector<Kept> macs_;
    std::vector<Uuid> ids_;
    // Random bytes for new group identifiers, drawn in batches rather than per group.
    std::array<std::uint8_t, 16 * 256> randomPool_{};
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
