/*
 * Runs the SHA-256 compression on sixteen independent messages at once, one block of each per
 * call. The caller supplies the starting state, calls compress() for each block, has
 * putLastBlock() pad a message's end, and reads the result with digestOf(). compress() chooses
 * between the AVX-512 code and the lane-by-lane code by what the processor offers, and both
 * produce the same state. The process-wide setting behind setUse() steers only the answer of
 * batched(), not that choice.
 */
#include "scanner/Sha256Lanes.h"

#include "records/Secret.h"
#include "scanner/Sha256Stream.h"

#include <algorithm>
#include <atomic>

// The vector compression is x86-64 code; every other processor compresses one lane after
// another.
#if defined(__x86_64__)
#define KORVANTA_SHA256_VECTOR 1
#include <immintrin.h>
#else
#define KORVANTA_SHA256_VECTOR 0
#endif

namespace korvanta {
namespace {

std::atomic<Sha256Lanes::Use> chosenUse{Sha256Lanes::Use::whereFast};

#if KORVANTA_SHA256_VECTOR

// Three-input functions as one ternary-logic instruction each: the immediate is the truth
// table of the function over (a, b, c) = (0xF0, 0xCC, 0xAA).
constexpr int kXor3 = 0x96;   // a ^ b ^ c
constexpr int kChoose = 0xCA; // a ? b : c, bit by bit
// Set where at least two of the three inputs are 1: bits 3, 5, 6 and 7 of the table.
constexpr int kMajority = 0xE8;

// The four sigma functions: three rotations (or two and a shift) of a word, xored. The counts
// are template arguments because the instructions take them as constants.
template <int first, int second, int third>
__attribute__((target("avx512f"))) inline __m512i rotationsXored(__m512i x) {
    return _mm512_ternarylogic_epi32(_mm512_ror_epi32(x, first), _mm512_ror_epi32(x, second),
                                     _mm512_ror_epi32(x, third), kXor3);
}

template <int first, int second, int shift>
__attribute__((target("avx512f"))) inline __m512i rotationsAndShiftXored(__m512i x) {
    return _mm512_ternarylogic_epi32(_mm512_ror_epi32(x, first), _mm512_ror_epi32(x, second),
                                     _mm512_srli_epi32(x, shift), kXor3);
}

// The target attribute lets this function use AVX-512 in a build for plain x86-64, so it may be
// called only after vectorAvailable() has returned true; elsewhere its instructions would fault.
__attribute__((target("avx512f"))) void compressVector(Sha256Lanes::State& state,
                                                       const Sha256Lanes::Block& block) noexcept {
    __m512i w[16];
    for (std::size_t j = 0; j < 16; ++j) {
        // One vector holds word j of all sixteen lanes, so every later instruction advances
        // sixteen messages. The arrays promise only the alignment of a 32-bit word, hence the
        // unaligned loads.
        w[j] = _mm512_loadu_si512(block[j].data());
    }
    // Kept unchanged through the rounds, because the old state is added to their result at the
    // end.
    __m512i v[8];
    for (std::size_t j = 0; j < 8; ++j) {
        v[j] = _mm512_loadu_si512(state[j].data());
    }
    __m512i a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (std::size_t t = 0; t < 64; ++t) {
        __m512i word;
        if (t < 16) {
            word = w[t];
        } else {
            // The schedule in place: w[t mod 16] becomes word t.
            word = _mm512_add_epi32(
                _mm512_add_epi32(rotationsAndShiftXored<17, 19, 10>(w[(t - 2) % 16]),
                                 w[(t - 7) % 16]),
                _mm512_add_epi32(rotationsAndShiftXored<7, 18, 3>(w[(t - 15) % 16]), w[t % 16]));
            // The slot held word t - 16, which no later word needs. For t = 16, w[0] gives way to
            // a sum of itself, w[9] and the mixed w[1] and w[14].
            w[t % 16] = word;
        }
        const __m512i t1 = _mm512_add_epi32(
            _mm512_add_epi32(h, rotationsXored<6, 11, 25>(e)),
            _mm512_add_epi32(
                _mm512_ternarylogic_epi32(e, f, g, kChoose),
                _mm512_add_epi32(
                    _mm512_set1_epi32(static_cast<int>(Sha256Stream::kRoundConstants[t])), word)));
        const __m512i t2 = _mm512_add_epi32(rotationsXored<2, 13, 22>(a),
                                            _mm512_ternarylogic_epi32(a, b, c, kMajority));
        h = g;
        g = f;
        f = e;
        e = _mm512_add_epi32(d, t1);
        d = c;
        c = b;
        b = a;
        a = _mm512_add_epi32(t1, t2);
    }
    const __m512i out[8] = {a, b, c, d, e, f, g, h};
    for (std::size_t j = 0; j < 8; ++j) {
        _mm512_storeu_si512(state[j].data(), _mm512_add_epi32(v[j], out[j]));
    }
}
#endif

} // namespace

// Earlier full blocks of the message must already have gone through compress(); `messageBytes`
// counts them too. A 70-byte message leaves size 6: the marker goes to scratch[6], and its 560
// bits (0x230) end the block as 0x02, 0x30. With size 55 the marker sits right before the length;
// one byte more and the length would overwrite it.
void Sha256Lanes::putLastBlock(Block& block, std::size_t lane, Bytes& scratch, std::size_t size,
                               std::uint64_t messageBytes) noexcept {
    // Clears what an earlier message left in `scratch`. This has to come before the marker and the
    // length are written, or it would erase them.
    std::fill(scratch.begin() + static_cast<std::ptrdiff_t>(size), scratch.end(), 0);
    scratch[size] = 0x80;
    const std::uint64_t bits = messageBytes * 8;
    for (std::size_t k = 0; k < 8; ++k) {
        scratch[kBlockBytes - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
    }
    for (std::size_t j = 0; j < 16; ++j) {
        // The bytes 61 62 63 80 become the word 0x61626380. Only this lane's column is written, so
        // the other lanes can be filled in any order.
        block[j][lane] = (std::uint32_t{scratch[4 * j]} << 24) |
                         (std::uint32_t{scratch[4 * j + 1]} << 16) |
                         (std::uint32_t{scratch[4 * j + 2]} << 8) | scratch[4 * j + 3];
    }
}

Sha256Lanes::Digest Sha256Lanes::digestOf(const State& state, std::size_t lane) noexcept {
    Digest digest{};
    for (std::size_t j = 0; j < 8; ++j) {
        for (std::size_t k = 0; k < 4; ++k) {
            digest[4 * j + k] = static_cast<std::uint8_t>(state[j][lane] >> (24 - 8 * k));
        }
    }
    return digest;
}

bool Sha256Lanes::vectorAvailable() noexcept {
#if KORVANTA_SHA256_VECTOR
    // The processor is asked once; the initialisation of a local static is thread-safe.
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
#else
    return false;
#endif
}

bool Sha256Lanes::batched() noexcept {
    // Relaxed order is enough, since no other data is published through this setting.
    switch (chosenUse.load(std::memory_order_relaxed)) {
    case Use::always:
        return true;
    case Use::never:
        return false;
    case Use::whereFast:
        break;
    }
    return vectorAvailable();
}

void Sha256Lanes::setUse(Use use) noexcept {
    chosenUse.store(use, std::memory_order_relaxed);
}

void Sha256Lanes::compress(State& state, const Block& block) noexcept {
#if KORVANTA_SHA256_VECTOR
    // Tested here again, so a caller told to batch by Use::always still works on a processor
    // without the instructions.
    if (vectorAvailable()) {
        compressVector(state, block);
        return;
    }
#endif
    compressEachLane(state, block);
}

// Sha256Stream::compress() takes a block as bytes, so each lane's words are gathered from their
// columns, written out big-endian, compressed, and the state is scattered back.
void Sha256Lanes::compressEachLane(State& state, const Block& block) noexcept {
    Sha256Stream::State words{};
    Bytes bytes{};
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        for (std::size_t j = 0; j < 8; ++j) {
            words[j] = state[j][lane];
        }
        for (std::size_t j = 0; j < 16; ++j) {
            for (std::size_t k = 0; k < 4; ++k) {
                bytes[4 * j + k] = static_cast<unsigned char>(block[j][lane] >> (24 - 8 * k));
            }
        }
        Sha256Stream::compress(words, bytes.data());
        for (std::size_t j = 0; j < 8; ++j) {
            state[j][lane] = words[j];
        }
    }
    // Each lane overwrites the one before it, so after the loop only the last lane's data is left
    // to wipe.
    wipe(bytes.data(), bytes.size());
    wipe(words.data(), sizeof words);
}

} // namespace korvanta
