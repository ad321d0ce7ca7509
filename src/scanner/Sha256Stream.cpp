/*
 * Computes SHA-256 over data that arrives in pieces. update() counts the bytes in total_, holds an
 * unfinished block in buffer_ and hands full blocks to compress(), which uses the processor's SHA
 * instructions where they exist and plain C++ elsewhere. finish() sends the padding through
 * update() as well and then reads the digest from state_, so the object cannot take further data
 * afterwards. The compression functions touch no member data and also serve callers that keep
 * their own state.
 */
#include "scanner/Sha256Stream.h"

#include "records/Secret.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace korvanta {

// Indexed by round. The SHA-instruction code loads four neighbouring entries at a time, so they
// must stay contiguous and in this order.
const std::array<std::uint32_t, 64> Sha256Stream::kRoundConstants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The state is derived from the message, and the buffer may hold its last bytes when finish() was
// never called.
Sha256Stream::~Sha256Stream() {
    wipe(buffer_.data(), buffer_.size());
    wipe(state_.data(), sizeof state_);
}

#if defined(__x86_64__)
namespace {

// The processor's SHA extensions (CPUID leaf 7, EBX bit 29), which every processor that has them
// pairs with SSE4.1.
bool hasShaExtensions() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The second query overwrites b, so the bit from leaf 7 has to be tested before it. A query
    // returns 0 when the processor lacks that leaf, which ends the test with false.
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1U << 29)) != 0 &&
           __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSE4_1) != 0;
}

// The same compression in the processor's SHA instructions: four rounds per pair of
// sha256rnds2, the message schedule by sha256msg1/sha256msg2. The state is kept as ABEF and
// CDGH, the order the instructions take.
__attribute__((target("sha,sse4.1"))) void
compressWithShaExtensions(Sha256Stream::State& state, const unsigned char* block) noexcept {
    // Reverses the bytes within each 32-bit word, because SHA-256 reads words big-endian and the
    // processor loads them little-endian: 61 62 63 80 becomes 0x61626380.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The variable names list the words from the highest position down. Loaded from memory,
    // state[0] to state[3] read as dcba; swapping the neighbours gives cdab, and reversing the
    // other half gives efgh. The next two steps join the matching halves into abef and cdgh.
    __m128i cdab =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    // The last four groups of the message schedule, by group number modulo 4 (a plain array:
    // std::array would drop the vector type's alignment attribute).
    __m128i w[4] = {}; // NOLINT(modernize-avoid-c-arrays)
    // Sixteen groups of four rounds make the 64 rounds; the first four groups take their words
    // straight from the block.
    for (std::size_t group = 0; group < 16; ++group) {
        __m128i& words = w[group % 4];
        if (group < 4) {
            words = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * group)), byteSwap);
        } else {
            // w[group - 4] is `words` itself, about to be replaced.
            const __m128i mixed =
                _mm_add_epi32(_mm_sha256msg1_epu32(words, w[(group + 1) % 4]),
                              _mm_alignr_epi8(w[(group + 3) % 4], w[(group + 2) % 4], 4));
            // For group 4, the mix covers words 0 to 4 and adds words 9 to 12; this step brings in
            // words 14 and 15 and yields words 16 to 19, the last two of which depend on the first
            // two.
            words = _mm_sha256msg2_epu32(mixed, w[(group + 3) % 4]);
        }
        __m128i message = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                   &Sha256Stream::kRoundConstants[4 * group])));
        // Each instruction does two rounds and returns the new abef, while the old abef becomes
        // the new cdgh. The variables therefore swap roles here, and the second call swaps them
        // back.
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        // The instruction reads only the two lowest words of `message`, so the upper two are moved
        // down for the next two rounds.
        message = _mm_shuffle_epi32(message, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
    // Undoes the reordering from the start, so that the words are stored as a to h again.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

// Set during static initialisation. A hash computed before that sees false and takes the portable
// code, with the same result.
const bool kShaExtensions = hasShaExtensions();

} // namespace
#endif

bool Sha256Stream::hardwareCompression() noexcept {
#if defined(__x86_64__)
    return kShaExtensions;
#else
    return false;
#endif
}

// Reads exactly 64 bytes, with no alignment needed, and adds no padding; that is the caller's
// part.
void Sha256Stream::compress(State& state, const unsigned char* block) noexcept {
#if defined(__x86_64__)
    if (kShaExtensions) {
        compressWithShaExtensions(state, block);
        return;
    }
#endif
    compressPortably(state, block);
}

void Sha256Stream::compressPortably(State& state, const unsigned char* block) noexcept {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
               (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
    }
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 =
            std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 =
            std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        // Unsigned addition wraps modulo 2^32, as the algorithm requires. Word 16, for example,
        // comes from words 0, 1, 9 and 14.
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + w[t];
        const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        // The shift runs from h down to a so that each value is copied before it is overwritten;
        // t1 and both a-based terms are computed beforehand from the old values.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + sum0 + majority;
    }
    // Adding the old state chains the blocks, so blocks of one message must be compressed in
    // order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    // The schedule is the block's words and what follows from them.
    wipe(w.data(), sizeof w);
}

// With 10 bytes held and 100 arriving, 54 complete the block and are compressed, and the other 46
// go to the buffer. The new total of 110 leaves the same 46 modulo 64, so no separate fill count
// is kept.
void Sha256Stream::update(const unsigned char* data, std::size_t size) noexcept {
    // Has to be taken before total_ grows, since it describes the buffer as the last call left it.
    std::size_t held = static_cast<std::size_t>(total_ % kBlockBytes);
    total_ += size;
    if (held > 0) {
        const std::size_t take = std::min(size, kBlockBytes - held);
        std::copy_n(data, take, buffer_.data() + held);
        data += take;
        size -= take;
        held += take;
        // The input ran out before the block was full, so it waits in the buffer for the next
        // call.
        if (held < kBlockBytes) {
            return;
        }
        compress(state_, buffer_.data());
    }
    // Full blocks are compressed straight from the caller's memory, without a copy through the
    // buffer.
    for (; size >= kBlockBytes; data += kBlockBytes, size -= kBlockBytes) {
        compress(state_, data);
    }
    // Fewer than 64 bytes remain, and whatever the buffer held has been compressed, so they go to
    // its start.
    std::copy_n(data, size, buffer_.data());
}

void Sha256Stream::update(std::string_view bytes) noexcept {
    update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Sha256Stream::Digest Sha256Stream::finish() noexcept {
    // Taken before the padding passes through update(), which adds to total_; the length must
    // cover the message alone.
    const std::uint64_t bits = total_ * 8;
    const std::size_t held = static_cast<std::size_t>(total_ % kBlockBytes);
    // One bit, zeros up to eight bytes before a block's end, then the length in bits.
    std::array<unsigned char, 2 * kBlockBytes> tail{};
    tail[0] = 0x80;
    // The marker and the length need nine bytes. With 55 bytes held, exactly nine complete the
    // block; with 56 they no longer fit, so 72 bytes fill this block and one more.
    const std::size_t padding = (held < kBlockBytes - 8 ? kBlockBytes : 2 * kBlockBytes) - held;
    for (std::size_t k = 0; k < 8; ++k) {
        tail[padding - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
    }
    // The bytes held and the padding add up to whole blocks, so this call compresses everything
    // and state_ is final.
    update(tail.data(), padding);
    Digest digest{};
    for (std::size_t j = 0; j < 8; ++j) {
        for (std::size_t k = 0; k < 4; ++k) {
            digest[4 * j + k] = static_cast<std::uint8_t>(state_[j] >> (24 - 8 * k));
        }
    }
    // The message's last bytes may still be in the buffer; state_ stays until the destructor wipes
    // it.
    wipe(buffer_.data(), buffer_.size());
    return digest;
}

} // namespace korvanta
