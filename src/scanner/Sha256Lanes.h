#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvanta {

// Sixteen SHA-256 compressions side by side, one block each, with the processor's 512-bit
// vector instructions where an x86-64 processor has them (one lane after another elsewhere):
// the keyed hashes of a batch of values and the finding fingerprints of a file are many short,
// independent hashes, which one at a time wait on each round's result. Words are held lane by
// lane: word j of lane l is words[j][l]. Nothing here keeps a copy; the callers wipe what they
// built.
struct Sha256Lanes {
    static constexpr std::size_t kLanes = 16;
    static constexpr std::size_t kBlockBytes = 64;
    // The most bytes of a message that fit into its last block with the padding.
    static constexpr std::size_t kLastBlockRoom = kBlockBytes - 1 - 8;
    using State = std::array<std::array<std::uint32_t, kLanes>, 8>;
    using Block = std::array<std::array<std::uint32_t, kLanes>, 16>;
    using Bytes = std::array<unsigned char, kBlockBytes>;
    using Digest = std::array<std::uint8_t, 32>;

    // Whether the callers hash side by side. By default they do where the vector instructions
    // exist; a test sets it either way, so that both ways are compared on every machine.
    enum class Use { whereFast, always, never };
    static bool batched() noexcept;
    static void setUse(Use use) noexcept;
    // Whether this build and processor have the vector instructions.
    static bool vectorAvailable() noexcept;
    // Compresses one block into each lane's state, with the vector instructions when they
    // are available.
    static void compress(State& state, const Block& block) noexcept;
    // The same one lane after another, with Sha256Stream's compression.
    static void compressEachLane(State& state, const Block& block) noexcept;

    // Makes the last block of a message in lane `lane`: `scratch` holds its last `size` bytes
    // (at most kLastBlockRoom), to which the padding is added there, and the message is
    // `messageBytes` long in all. The caller wipes `scratch` when done.
    static void putLastBlock(Block& block, std::size_t lane, Bytes& scratch, std::size_t size,
                             std::uint64_t messageBytes) noexcept;
    // The digest of lane `lane`, big-endian.
    static Digest digestOf(const State& state, std::size_t lane) noexcept;
};

} // namespace korvanta
