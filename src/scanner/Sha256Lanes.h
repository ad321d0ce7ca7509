#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvanta {

// Sixteen SHA-256 compressions side by side, one block each, with the processor's 512-bit
// vector instructions: the keyed hashes of a batch of values and the finding fingerprints of a
// file are many short, independent hashes, which one at a time wait on each round's result.
// Words are held lane by lane: word j of lane l is words[j][l]. Nothing here keeps a copy; the
// callers wipe what they built.
struct Sha256Lanes {
    static constexpr std::size_t kLanes = 16;
    static constexpr std::size_t kBlockBytes = 64;
    // The most bytes of a message that fit into its last block with the padding.
    static constexpr std::size_t kLastBlockRoom = kBlockBytes - 1 - 8;
    using State = std::array<std::array<std::uint32_t, kLanes>, 8>;
    using Block = std::array<std::array<std::uint32_t, kLanes>, 16>;
    using Bytes = std::array<unsigned char, kBlockBytes>;
    using Digest = std::array<std::uint8_t, 32>;

    // Whether this processor has the instructions; without them nobody calls compress.
    static bool available() noexcept;
    // Compresses one block into each lane's state.
    static void compress(State& state, const Block& block) noexcept;

    // Makes the last block of a message in lane `lane`: `scratch` holds its last `size` bytes
    // (at most kLastBlockRoom), to which the padding is added there, and the message is
    // `messageBytes` long in all. The caller wipes `scratch` when done.
    static void putLastBlock(Block& block, std::size_t lane, Bytes& scratch, std::size_t size,
                             std::uint64_t messageBytes) noexcept;
    // The digest of lane `lane`, big-endian.
    static Digest digestOf(const State& state, std::size_t lane) noexcept;
};

} // namespace korvanta
