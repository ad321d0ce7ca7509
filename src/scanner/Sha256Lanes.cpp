#include "scanner/Sha256Lanes.h"

#include <algorithm>
#include <immintrin.h>

namespace korvanta {
namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Three-input functions as one ternary-logic instruction each: the immediate is the truth
// table of the function over (a, b, c) = (0xF0, 0xCC, 0xAA).
constexpr int kXor3 = 0x96;   // a ^ b ^ c
constexpr int kChoose = 0xCA; // a ? b : c, bit by bit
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

} // namespace

void Sha256Lanes::putLastBlock(Block& block, std::size_t lane, Bytes& scratch, std::size_t size,
                               std::uint64_t messageBytes) noexcept {
    std::fill(scratch.begin() + static_cast<std::ptrdiff_t>(size), scratch.end(), 0);
    scratch[size] = 0x80;
    const std::uint64_t bits = messageBytes * 8;
    for (std::size_t k = 0; k < 8; ++k) {
        scratch[kBlockBytes - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
    }
    for (std::size_t j = 0; j < 16; ++j) {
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

bool Sha256Lanes::available() noexcept {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

__attribute__((target("avx512f"))) void Sha256Lanes::compress(State& state,
                                                              const Block& block) noexcept {
    __m512i w[16];
    for (std::size_t j = 0; j < 16; ++j) {
        w[j] = _mm512_loadu_si512(block[j].data());
    }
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
            w[t % 16] = word;
        }
        const __m512i t1 = _mm512_add_epi32(
            _mm512_add_epi32(h, rotationsXored<6, 11, 25>(e)),
            _mm512_add_epi32(
                _mm512_ternarylogic_epi32(e, f, g, kChoose),
                _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(kRoundConstants[t])), word)));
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

} // namespace korvanta
