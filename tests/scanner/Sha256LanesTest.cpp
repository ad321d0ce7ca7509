// Sixteen compressions side by side give, lane by lane, what the cryptography library's own
// compression gives for the same state and block, and the keyed hashes and finding
// fingerprints made with them equal those made one at a time through the library.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "scanner/Sha256Lanes.h"

#include "scanner/FindingHash.h"
#include "scanner/ValueGroups.h"

#include <gtest/gtest.h>
#include <memory>
#include <openssl/sha.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {
namespace {

TEST(Sha256Lanes, EveryLaneMatchesTheLibrarysCompression) {
    if (!Sha256Lanes::available()) {
        GTEST_SKIP() << "this processor has no 512-bit vector instructions";
    }
    std::mt19937 random(20261216);
    for (int round = 0; round < 200; ++round) {
        Sha256Lanes::State state{};
        Sha256Lanes::Block block{};
        for (auto& word : state) {
            for (auto& lane : word) {
                lane = static_cast<std::uint32_t>(random());
            }
        }
        for (auto& word : block) {
            for (auto& lane : word) {
                // Some rounds all zeros or all ones, where carries run furthest.
                lane = round == 0   ? 0
                       : round == 1 ? 0xFFFFFFFF
                                    : static_cast<std::uint32_t>(random());
            }
        }
        const Sha256Lanes::State before = state;
        Sha256Lanes::compress(state, block);
        for (std::size_t lane = 0; lane < Sha256Lanes::kLanes; ++lane) {
            SHA256_CTX context{};
            unsigned char bytes[SHA256_CBLOCK];
            for (std::size_t j = 0; j < 8; ++j) {
                context.h[j] = before[j][lane];
            }
            for (std::size_t j = 0; j < 16; ++j) {
                for (std::size_t k = 0; k < 4; ++k) {
                    bytes[4 * j + k] = static_cast<unsigned char>(block[j][lane] >> (24 - 8 * k));
                }
            }
            SHA256_Transform(&context, bytes);
            for (std::size_t j = 0; j < 8; ++j) {
                ASSERT_EQ(state[j][lane], context.h[j]) << "round " << round << " lane " << lane;
            }
        }
    }
}

// Values of every length around the one-block limit, empty ones and long ones mixed, hashed
// in a batch (sixteen side by side) and one at a time.
TEST(Sha256Lanes, BatchedKeyedHashesEqualSingleOnes) {
    ValueGrouper grouper;
    std::vector<std::string> texts;
    for (std::size_t length = 0; length < 140; ++length) {
        std::string text(length, '\0');
        for (std::size_t i = 0; i < length; ++i) {
            text[i] = static_cast<char>((i * 131 + length * 7) & 0xFF);
        }
        texts.push_back(text);
    }
    texts.push_back(std::string(70000, 'v'));
    const std::vector<std::string_view> values(texts.begin(), texts.end());
    std::vector<std::optional<ValueGrouper::Mac>> batched(values.size());
    grouper.macsOf(values.data(), values.size(), batched.data());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(batched[i], grouper.macOf(values[i])) << "length " << values[i].size();
    }
    EXPECT_FALSE(batched[0]);
}

// Paths whose NUL ends anywhere in a block, names up to the point where the last block no
// longer holds them, and counts of several widths, filled in a batch and one at a time.
TEST(Sha256Lanes, BatchedFindingFingerprintsEqualSingleOnes) {
    for (std::size_t pathLength = 1; pathLength <= 130; pathLength += 3) {
        const FindingHash hash(std::string(pathLength, 'p'));
        std::vector<Observation> found;
        std::vector<std::uint32_t> counts;
        for (std::size_t nameLength = 1; nameLength < 70; nameLength += 2) {
            for (const std::uint32_t count : {1U, 10U, 4294967295U}) {
                found.emplace_back(std::string(nameLength, 'N'),
                                   std::shared_ptr<const ObservedFile>(), 1);
                counts.push_back(count);
            }
        }
        hash.fill(found, counts, 0, found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_EQ(found[i].findingFingerprint, hash.of(found[i].name, counts[i]))
                << "path " << pathLength << " name " << found[i].name.size();
        }
    }
}

} // namespace
} // namespace korvanta
