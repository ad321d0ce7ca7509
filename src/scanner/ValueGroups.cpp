/*
 * Gives equal values the same group without keeping the values: each non-empty value is hashed
 * under a random key made for its grouper, and the hash is looked up in an open-addressing table.
 * A slot leads to an index shared by `macs_`, which settles matches, and `ids_`, which holds the
 * random public identifiers. Hashing only reads the keyed states, while groupIndex(), reserve()
 * and grow() change the table and take no lock themselves. Once observations carry groups, the
 * shared-value pass spreads the risk of a plaintext secret to the others in its group.
 */
#include "scanner/ValueGroups.h"

#include "inventory/NameHeuristics.h"
#include "records/LargeReserve.h"
#include "records/Secret.h"
#include "scanner/Sha256Lanes.h"
#include "scanner/Sha256Stream.h"

#include <algorithm>
#include <cstring>
#include <openssl/rand.h>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace korvanta {

// HMAC-SHA256 with the key's inner and outer padded blocks already absorbed. A stream can be
// copied, which makes a keyed hash per value a copy of two precomputed states instead of a
// fresh HMAC set-up.
struct ValueGrouper::Keyed {
    static constexpr std::size_t kBlock = Sha256Stream::kBlockBytes;
    Sha256Stream inner;
    Sha256Stream outer;

    Keyed() {
        // Hashes from two groupers cannot be compared, since each draws its own key. If the draw
        // fails, the constructor throws and no grouper exists.
        unsigned char key[32];
        if (RAND_bytes(key, sizeof key) != 1) {
            throw std::runtime_error("The system random source is unavailable.");
        }
        unsigned char pad[kBlock];
        absorb(inner, key, sizeof key, 0x36, pad);
        absorb(outer, key, sizeof key, 0x5c, pad);
        wipe(key, sizeof key);
        wipe(pad, sizeof pad);
    }
    Keyed(const Keyed&) = delete;
    Keyed& operator=(const Keyed&) = delete;
    ~Keyed() = default;

    static void absorb(Sha256Stream& context, const unsigned char* key, std::size_t size,
                       unsigned char fill, unsigned char* pad) {
        // Bytes past the key count as zero, so with a 32-byte key pad[32] to pad[63] equal `fill`.
        // A key must fit in one block. Feeding exactly one block is also what makes state()
        // meaningful for macLanes().
        for (std::size_t i = 0; i < kBlock; ++i) {
            pad[i] = static_cast<unsigned char>((i < size ? key[i] : 0) ^ fill);
        }
        context.update(pad, kBlock);
    }

    // The keyed hashes of up to sixteen values of at most kOneBlock bytes side by side: their
    // inner blocks are in `block`, lane by lane; `filled` lanes count, and the digest of lane l
    // goes to *outs[l].
    void macLanes(Sha256Lanes::Block& block, Sha256Lanes::State& state, std::size_t filled,
                  std::optional<std::array<std::uint8_t, 32>>* const* outs) const {
        for (std::size_t j = 0; j < 8; ++j) {
            state[j].fill(inner.state()[j]);
        }
        Sha256Lanes::compress(state, block);
        // The outer block: the inner digest, one bit, zeros, and its length of 96 bytes in bits.
        for (std::size_t j = 0; j < 8; ++j) {
            // The inner digest has to be moved into the block before its state words are
            // overwritten with the outer start. Both are 32-bit words, so no byte conversion is
            // needed between the two hashes.
            block[j] = state[j];
            state[j].fill(outer.state()[j]);
        }
        block[8].fill(0x80000000U);
        for (std::size_t j = 9; j < 15; ++j) {
            block[j].fill(0);
        }
        block[15].fill((kBlock + sizeof(Sha256Stream::Digest)) * 8);
        Sha256Lanes::compress(state, block);
        // Lanes past `filled` were compressed as well, but may hold leftovers from an earlier
        // batch, so they are not read.
        for (std::size_t lane = 0; lane < filled; ++lane) {
            *outs[lane] = Sha256Lanes::digestOf(state, lane);
        }
    }

    std::array<std::uint8_t, 32> mac(std::string_view value) const {
        // finish() spends a stream, so the work is done on a copy, and `inner` and `outer` stay
        // ready for the next value.
        Sha256Stream context = inner;
        context.update(value);
        Sha256Stream::Digest innerDigest = context.finish();
        context = outer;
        context.update(innerDigest.data(), innerDigest.size());
        wipe(innerDigest.data(), innerDigest.size());
        return context.finish();
    }
};

ValueGrouper::ValueGrouper() : keyed_(std::make_unique<Keyed>()) {}

ValueGrouper::~ValueGrouper() = default;

// Takes the same path as a batch, with a count of one. An empty value has no hash, and the result
// stays empty unless groupAll() calls back.
std::optional<Uuid> ValueGrouper::group(std::string_view value) {
    const std::optional<Mac> mac = macOf(value);
    std::optional<Uuid> id;
    groupAll(&mac, 1, [&id](std::size_t, std::uint32_t, const Uuid& found) { id = found; });
    return id;
}

void ValueGrouper::reserveMore(std::size_t groups) {
    const std::lock_guard guard(lock_);
    // `groups` counts what is still to come, while reserve() expects the total.
    reserve(ids_.size() + groups);
}

std::size_t ValueGrouper::groupCount() {
    const std::lock_guard guard(lock_);
    return ids_.size();
}

// Writes the result for values[i] to macs[i], whichever way it is computed, so `macs` needs room
// for `count` entries. Short values are gathered into lanes and hashed together; the others go
// through macOf() one by one, with the same result.
void ValueGrouper::macsOf(const std::string_view* values, std::size_t count,
                          std::optional<Mac>* macs) const {
    if (!Sha256Lanes::batched()) {
        for (std::size_t i = 0; i < count; ++i) {
            macs[i] = macOf(values[i]);
        }
        return;
    }
    Sha256Lanes::Block block{};
    Sha256Lanes::State state{};
    Sha256Lanes::Bytes bytes{};
    std::array<std::optional<Mac>*, Sha256Lanes::kLanes> outs{};
    std::size_t filled = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view value = values[i];
        // A lane has a single block for the value, its padding and its length, so a longer value
        // needs the stream. An empty one goes to macOf() for its nullopt.
        if (value.empty() || value.size() > Sha256Lanes::kLastBlockRoom) {
            macs[i] = macOf(value);
            continue;
        }
        // The inner hash goes on from the key's block with the value as its last block.
        std::memcpy(bytes.data(), value.data(), value.size());
        // The length passed covers the key's block too: a 10-byte value counts as 64 + 10 = 74
        // bytes.
        Sha256Lanes::putLastBlock(block, filled, bytes, value.size(), Keyed::kBlock + value.size());
        outs[filled++] = &macs[i];
        if (filled == Sha256Lanes::kLanes) {
            keyed_->macLanes(block, state, filled, outs.data());
            filled = 0;
        }
    }
    // The last batch is seldom full: with sixteen lanes, 20 short values make one batch of 16 and
    // one of 4.
    if (filled > 0) {
        keyed_->macLanes(block, state, filled, outs.data());
    }
    // The blocks held values, and the states derive from the key.
    wipe(block.data(), sizeof block);
    wipe(state.data(), sizeof state);
    wipe(bytes.data(), bytes.size());
}

std::optional<ValueGrouper::Mac> ValueGrouper::macOf(std::string_view value) const {
    if (value.empty()) {
        return std::nullopt;
    }
    return keyed_->mac(value);
}

namespace {

template <std::size_t Size>
std::uint64_t prefixOf(const std::array<std::uint8_t, Size>& mac) {
    static_assert(Size >= sizeof(std::uint64_t));
    std::uint64_t prefix = 0;
    std::memcpy(&prefix, mac.data(), sizeof prefix);
    return prefix;
}

// At most three groups for every four slots: a lookup seldom runs past the slot's cache line,
// and the table stays small enough to miss the cache less.
bool overloaded(std::size_t groups, std::size_t slots) {
    // With 64 slots, 48 groups still fit (192 against 192) and 49 do not (196). With no slots, one
    // group is already too many, which is how the first table gets made.
    return groups * 4 > slots * 3;
}

std::uint32_t tagOf(std::uint64_t prefix) {
    // The slot position comes from the low bits and the tag from the high 32, so hashes that
    // collide on a position usually still differ in tag.
    return static_cast<std::uint32_t>(prefix >> 32);
}

} // namespace

ValueGrouper::Kept ValueGrouper::kept(const Mac& mac) noexcept {
    Kept part{};
    // These are the leading bytes of the hash, so prefixOf() gives the same number for the kept
    // part as for the whole. grow() relies on that to find each group's slot again.
    std::memcpy(part.data(), mac.data(), part.size());
    return part;
}

std::uint32_t ValueGrouper::groupIndex(const Mac& mac) {
    // Room is made before the search, even if the value turns out to be known. This keeps `mask`
    // valid and leaves free slots, without which the probe below might never end.
    if (overloaded(ids_.size() + 1, slots_.size())) {
        grow(std::max<std::size_t>(64, slots_.size() * 2));
    }
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t prefix = prefixOf(mac);
    const std::uint32_t tag = tagOf(prefix);
    for (std::size_t at = static_cast<std::size_t>(prefix) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.group == 0) {
            // The highest index handed out is kNoGroup - 2, so no real group can be mistaken for
            // kNoGroup.
            if (ids_.size() >= kNoGroup - 1) {
                throw std::length_error("Too many value groups.");
            }
            ids_.push_back(nextGroupId());
            macs_.push_back(kept(mac));
            // A slot stores the index plus one, because zero marks it as free.
            slot = {tag, static_cast<std::uint32_t>(ids_.size())};
            return slot.group - 1;
        }
        // The tag spares a read of `macs_` for most mismatches; only the kept hash decides.
        if (slot.tag == tag && macs_[slot.group - 1] == kept(mac)) {
            return slot.group - 1;
        }
    }
}

void ValueGrouper::prefetch(const Mac& mac) const noexcept {
    // Without slots, size() - 1 would wrap round and index an empty table.
    if (!slots_.empty()) {
        __builtin_prefetch(&slots_[static_cast<std::size_t>(prefixOf(mac)) & (slots_.size() - 1)]);
    }
}

void ValueGrouper::reserve(std::size_t groups) {
    std::size_t slots = std::max<std::size_t>(64, slots_.size());
    // For 100 groups, 64 and 128 slots are too few (404 against 192 and 384), so the table gets
    // 256.
    while (overloaded(groups + 1, slots)) {
        slots *= 2;
    }
    if (slots > slots_.size()) {
        grow(slots);
    }
    if (groups > macs_.capacity()) {
        // Doubling at least keeps many small reservations from moving the arrays each time.
        const std::size_t capacity = std::max(groups, 2 * macs_.capacity());
        reserveLarge(macs_, capacity);
        reserveLarge(ids_, capacity);
    }
}

// `slots` is a power of two.
void ValueGrouper::grow(std::size_t slots) {
    std::vector<Slot> fresh;
    reserveLarge(fresh, slots);
    fresh.assign(slots, Slot{0, 0});
    slots_.swap(fresh);
    const std::size_t mask = slots_.size() - 1;
    // The groups are already distinct, so each takes the first free slot without any comparison.
    // Indexes do not change, so those handed out earlier stay valid.
    for (std::size_t group = 0; group < macs_.size(); ++group) {
        const std::uint64_t prefix = prefixOf(macs_[group]);
        std::size_t at = static_cast<std::size_t>(prefix) & mask;
        while (slots_[at].group != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = {tagOf(prefix), static_cast<std::uint32_t>(group + 1)};
    }
}

Uuid ValueGrouper::nextGroupId() {
    // The test is for equality, so the pool's size must be a multiple of 16. After a failed refill
    // the offset still stands at the end, and the next call tries again.
    if (poolOffset_ == randomPool_.size()) {
        if (RAND_bytes(randomPool_.data(), static_cast<int>(randomPool_.size())) != 1) {
            throw std::runtime_error("The system random source is unavailable.");
        }
        poolOffset_ = 0;
    }
    const Uuid id = Uuid::fromRandomBytes(randomPool_.data() + poolOffset_);
    poolOffset_ += 16;
    return id;
}

namespace {

// Marks the groups of the plaintext secrets among `observations`, whose groups are `groups`.
void markSecretGroups(const Observation* observations, const std::uint32_t* groups,
                      std::size_t count, std::vector<bool>& secretGroups) {
    for (std::size_t i = 0; i < count; ++i) {
        if (groups[i] != kNoGroup && observations[i].hasRisk(Risk::plaintext)) {
            if (groups[i] >= secretGroups.size()) {
                // Grows only as far as marked groups require, so readers must treat an index past
                // the end as unmarked.
                secretGroups.resize(std::max<std::size_t>(groups[i] + 1, secretGroups.size() * 2));
            }
            secretGroups[groups[i]] = true;
        }
    }
}

} // namespace

void applySharedValuePass(std::vector<Observation>& observations) {
    std::unordered_map<Uuid, std::uint32_t> numbers;
    std::vector<std::uint32_t> groups;
    groups.reserve(observations.size());
    for (const auto& observation : observations) {
        // Groups are numbered in order of first appearance: identifiers A, B, A become 0, 1, 0.
        groups.push_back(observation.valueGroup
                             ? numbers
                                   .try_emplace(*observation.valueGroup,
                                                static_cast<std::uint32_t>(numbers.size()))
                                   .first->second
                             : kNoGroup);
    }
    std::vector<bool> secretGroups;
    markSecretGroups(observations.data(), groups.data(), observations.size(), secretGroups);
    applySharedValuePass(observations, groups, secretGroups);
}

void applySharedValuePass(std::vector<Observation>& observations,
                          const std::vector<std::uint32_t>& groups,
                          const std::vector<bool>& secretGroups) {
    // Empty means that no plaintext secret had a group, so there is nothing to spread.
    if (secretGroups.empty()) {
        return;
    }
    for (std::size_t i = 0; i < observations.size(); ++i) {
        // `groups` runs parallel to `observations`. The size test also turns away kNoGroup.
        if (groups[i] >= secretGroups.size() || !secretGroups[groups[i]]) {
            continue;
        }
        Observation& observation = observations[i];
        if (!observation.hasRisk(Risk::plaintext)) {
            observation.addRisk(Risk::secretAlias);
        }
        // Applies to the plaintext secret itself as well as to its aliases, so an alias with a
        // public name gets both risks.
        if (NameHeuristics::isPublic(observation.name)) {
            observation.addRisk(Risk::publicSecret);
        }
    }
}

} // namespace korvanta
