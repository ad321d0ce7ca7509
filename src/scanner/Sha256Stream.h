#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvanta {

// SHA-256 with our own compression function, for hashes that go on from a saved state: a
// stream can be copied, so many messages that share a prefix (a key's padded block, a file's
// path) hash the prefix once. A stream wipes what it buffered when it goes away.
class Sha256Stream {
public:
    static constexpr std::size_t kBlockBytes = 64;
    using State = std::array<std::uint32_t, 8>;
    using Digest = std::array<std::uint8_t, 32>;

    // The state before the first block.
    static constexpr State kInitialState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // The round constants, one for each of the 64 rounds.
    static const std::array<std::uint32_t, 64> kRoundConstants;

    Sha256Stream() noexcept = default;
    Sha256Stream(const Sha256Stream&) noexcept = default;
    Sha256Stream& operator=(const Sha256Stream&) noexcept = default;
    ~Sha256Stream();

    void update(const unsigned char* data, std::size_t size) noexcept;
    void update(std::string_view bytes) noexcept;
    // The digest of everything fed so far; the stream is spent after it.
    Digest finish() noexcept;

    // The state after the whole blocks fed so far: only meaningful when the bytes fed fill
    // whole blocks (bytesFed() is a multiple of kBlockBytes).
    const State& state() const noexcept { return state_; }
    std::uint64_t bytesFed() const noexcept { return total_; }

    // Compresses one 64-byte block into `state`: with the processor's SHA instructions where
    // it has them (x86-64), else portably.
    static void compress(State& state, const unsigned char* block) noexcept;
    // The same in plain C++ on every processor; the tests compare the two.
    static void compressPortably(State& state, const unsigned char* block) noexcept;
    // Whether compress() uses the processor's SHA instructions.
    static bool hardwareCompression() noexcept;

private:
    State state_ = kInitialState;
    std::array<unsigned char, kBlockBytes> buffer_{};
    std::uint64_t total_ = 0;
};

} // namespace korvanta
