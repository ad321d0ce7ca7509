// Sixteen compressions side by side give, lane by lane, what our one-block compression gives
// for the same state and block, and the keyed hashes and finding fingerprints made side by
// side equal those made one at a time. The side-by-side way is forced on, so that it runs on
// every machine (one lane after another where the vector instructions are missing).
#include "scanner/Sha256Lanes.h"

#include "scanner/FindingHash.h"
#include "scanner/Sha256Stream.h"
#include "scanner/ValueGroups.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {
namespace {

// Hashes side by side for the length of a test, whatever the processor.
class Sha256LanesBatched : public ::testing::Test {
protected:
    void SetUp() override { Sha256Lanes::setUse(Sha256Lanes::Use::always); }
    void TearDown() override { Sha256Lanes::setUse(Sha256Lanes::Use::whereFast); }
};

TEST(Sha256Lanes, EveryLaneMatchesTheOneBlockCompression) {
    if (!Sha256Lanes::vectorAvailable()) {
        GTEST_SKIP() << "this build or processor has no 512-bit vector instructions";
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
        Sha256Lanes::State eachLane = state;
        Sha256Lanes::compress(state, block);
        Sha256Lanes::compressEachLane(eachLane, block);
        for (std::size_t lane = 0; lane < Sha256Lanes::kLanes; ++lane) {
            for (std::size_t j = 0; j < 8; ++j) {
                ASSERT_EQ(state[j][lane], eachLane[j][lane])
                    << "round " << round << " lane " << lane;
            }
        }
    }
}

// The lanes' padding and digest: one message per lane, each of a different length that fits
// one block, gives the stream's digest.
TEST_F(Sha256LanesBatched, OneBlockMessagesGiveTheStreamsDigest) {
    Sha256Lanes::State state{};
    Sha256Lanes::Block block{};
    Sha256Lanes::Bytes scratch{};
    std::vector<std::string> messages;
    for (std::size_t lane = 0; lane < Sha256Lanes::kLanes; ++lane) {
        const std::size_t size = lane * Sha256Lanes::kLastBlockRoom / (Sha256Lanes::kLanes - 1);
        messages.emplace_back(size, static_cast<char>('a' + lane));
        std::copy(messages.back().begin(), messages.back().end(), scratch.begin());
        Sha256Lanes::putLastBlock(block, lane, scratch, size, size);
        for (std::size_t j = 0; j < 8; ++j) {
            state[j][lane] = Sha256Stream::kInitialState[j];
        }
    }
    Sha256Lanes::compress(state, block);
    for (std::size_t lane = 0; lane < Sha256Lanes::kLanes; ++lane) {
        Sha256Stream stream;
        stream.update(messages[lane]);
        EXPECT_EQ(Sha256Lanes::digestOf(state, lane), stream.finish())
            << messages[lane].size() << " bytes";
    }
}

// Values of every length around the one-block limit, empty ones and long ones mixed, hashed
// in a batch (sixteen side by side) and one at a time.
TEST_F(Sha256LanesBatched, KeyedHashesEqualSingleOnes) {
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
TEST_F(Sha256LanesBatched, FindingFingerprintsEqualSingleOnes) {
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
