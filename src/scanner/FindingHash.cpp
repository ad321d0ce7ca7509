/*
 * Hashes a file's path once and derives each fingerprint from the saved result. The constructor
 * keeps two starting points: a stream that has taken the whole path, which of() copies, and the
 * state at the last block boundary with the leftover bytes, which fill() loads into parallel
 * lanes. Both routes must hash the same bytes in the same order, because fill() sends inputs too
 * long for one last block through of().
 */
#include "scanner/FindingHash.h"

#include "scanner/Sha256Lanes.h"
#include "scanner/Sha256Stream.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace korvanta {

// A stream can be copied, which makes each fingerprint a copy of the state after the path
// instead of hashing the path again.
struct FindingHash::State {
    // After the path and its NUL.
    Sha256Stream context;
    // After the whole blocks of the path and its NUL, with the bytes that follow them.
    Sha256Stream::State wholeBlocks{};
    std::string rest;
    std::uint64_t prefixBytes = 0;
};

FindingHash::FindingHash(std::string_view findingPath) : afterPath_(std::make_unique<State>()) {
    const std::string prefix = std::string(findingPath) + '\0';
    State& state = *afterPath_;
    // Rounds down to a block boundary: a 69-byte path and its NUL make 70 bytes, so with SHA-256's
    // 64-byte blocks 64 go in first and 6 become the rest.
    const std::size_t whole = prefix.size() - prefix.size() % Sha256Stream::kBlockBytes;
    state.context.update(std::string_view(prefix).substr(0, whole));
    state.wholeBlocks = state.context.state();
    state.context.update(std::string_view(prefix).substr(whole));
    state.rest = prefix.substr(whole);
    state.prefixBytes = prefix.size();
}

// Defined here, where State is complete, as the unique_ptr needs. A moved-from object holds no
// state, so of() and fill() must not be called on it.
FindingHash::FindingHash(FindingHash&&) noexcept = default;
FindingHash& FindingHash::operator=(FindingHash&&) noexcept = default;
FindingHash::~FindingHash() = default;

FindingFingerprint FindingHash::of(std::string_view name, std::size_t count) const {
    static constexpr char kNul = '\0';
    Sha256Stream context = afterPath_->context;
    context.update(name);
    context.update(std::string_view(&kNul, 1));
    // A 64-bit count has at most 20 digits, so to_chars cannot run out of room.
    char number[24];
    const auto end = std::to_chars(number, number + sizeof number, count).ptr;
    context.update(std::string_view(number, static_cast<std::size_t>(end - number)));
    const Sha256Stream::Digest digest = context.finish();
    static_assert(sizeof(FindingFingerprint::Bytes) == sizeof digest);
    FindingFingerprint::Bytes bytes{};
    std::copy(digest.begin(), digest.end(), bytes.begin());
    return FindingFingerprint(bytes);
}

void FindingHash::fill(std::vector<Observation>& found, const std::vector<std::uint32_t>& counts,
                       std::size_t begin, std::size_t end) const {
    if (!Sha256Lanes::batched()) {
        for (std::size_t i = begin; i < end; ++i) {
            found[i].findingFingerprint = of(found[i].name, counts[i]);
        }
        return;
    }
    const State& state = *afterPath_;
    Sha256Lanes::Block block{};
    Sha256Lanes::State lanes{};
    Sha256Lanes::Bytes bytes{};
    std::array<std::size_t, Sha256Lanes::kLanes> owners{};
    std::size_t filled = 0;
    const auto compress = [&] {
        // The lanes hold the previous round's result, so the path's state is loaded afresh each
        // time.
        for (std::size_t j = 0; j < 8; ++j) {
            lanes[j].fill(state.wholeBlocks[j]);
        }
        Sha256Lanes::compress(lanes, block);
        // The last round may leave lanes unfilled; these are compressed too, but have no owner and
        // are not read.
        for (std::size_t lane = 0; lane < filled; ++lane) {
            found[owners[lane]].findingFingerprint =
                FindingFingerprint(Sha256Lanes::digestOf(lanes, lane));
        }
        filled = 0;
    };
    for (std::size_t i = begin; i < end; ++i) {
        const std::string_view name = found[i].name;
        char number[24];
        const auto digits = static_cast<std::size_t>(
            std::to_chars(number, number + sizeof number, counts[i]).ptr - number);
        const std::size_t tail = state.rest.size() + name.size() + 1 + digits;
        // SHA-256's padding and length must fit in the same block. With a 6-byte rest, the name
        // KEY and count 12, the tail is 6 + 3 + 1 + 2 = 12 bytes.
        if (tail > Sha256Lanes::kLastBlockRoom) {
            found[i].findingFingerprint = of(name, counts[i]);
            continue;
        }
        // The rest of the path, the name, NUL and the count as the last block.
        unsigned char* at = bytes.data();
        at = std::copy(state.rest.begin(), state.rest.end(), at);
        at = std::copy(name.begin(), name.end(), at);
        *at++ = '\0';
        std::copy(number, number + digits, at);
        // The length covers the whole message, including blocks already compressed: 70 + 3 + 1 + 2
        // = 76 in that example.
        Sha256Lanes::putLastBlock(block, filled, bytes, tail,
                                  state.prefixBytes + name.size() + 1 + digits);
        owners[filled++] = i;
        if (filled == Sha256Lanes::kLanes) {
            compress();
        }
    }
    if (filled > 0) {
        compress();
    }
}

} // namespace korvanta
