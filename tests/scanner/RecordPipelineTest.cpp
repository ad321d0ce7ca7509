// A large file's records made on a second thread are those made on the reading thread, and
// values grouped from several threads at once still share a group exactly when they are equal.
#include "scanner/RecordPipeline.h"

#include "inventory/ValueShapes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvanta {
namespace {

struct Assignment {
    std::string name;
    std::string value;
};

// Names that repeat, secret-like and public names, long names kept on the heap, empty values,
// values shared between secret and plain names, and values long enough to fill a batch's bytes
// early.
std::vector<Assignment> assignments() {
    std::vector<Assignment> all;
    for (int i = 0; i < 30000; ++i) {
        std::string name = i % 7 == 0   ? "NEXT_PUBLIC_TOKEN_" + std::to_string(i % 50)
                           : i % 5 == 0 ? "DB_PASSWORD"
                           : i % 11 == 0
                               ? "A_NAME_LONGER_THAN_THIRTY_ONE_BYTES_" + std::to_string(i % 3)
                               : "PLAIN_" + std::to_string(i % 997);
        std::string value = i % 13 == 0   ? ""
                            : i % 17 == 0 ? std::string(70000, static_cast<char>('a' + i % 3))
                                          : "value-" + std::to_string(i % 4001);
        all.push_back({std::move(name), std::move(value)});
    }
    return all;
}

FileRecordSet make(const std::vector<Assignment>& all, HelperThread* helper) {
    ValueGrouper grouper;
    auto file = std::make_shared<ObservedFile>(ObservedFile{"/tmp/x/.env", {}, "/tmp/x"});
    RecordPipeline records(grouper, file, true, helper);
    std::size_t line = 0;
    for (const auto& assignment : all) {
        records.add(assignment.name, assignment.value, ++line);
        if (line == 1000) {
            records.reserve(all.size());
        }
    }
    EXPECT_EQ(records.size(), all.size());
    return records.finish();
}

// Records, group numbers, secret groups and name counts are the same however they were made.
void expectSameRecords(const std::vector<Assignment>& all, FileRecordSet& alone,
                       FileRecordSet& helped, HelperThread& helper) {
    ASSERT_EQ(alone.found.size(), all.size());
    ASSERT_EQ(helped.found.size(), all.size());
    std::size_t aliasesOfSecrets = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Observation& one = alone.found[i];
        const Observation& other = helped.found[i];
        ASSERT_EQ(one.name, all[i].name);
        ASSERT_EQ(other.name, all[i].name);
        ASSERT_EQ(one.line, i + 1);
        ASSERT_EQ(other.line, i + 1);
        ASSERT_EQ(one.risks, other.risks) << i;
        // Trivial values (here the empty and the short ones) form no group.
        const bool grouped = !ValueShapes::isTrivial(all[i].value);
        ASSERT_EQ(one.valueGroup.has_value(), grouped) << i;
        ASSERT_EQ(other.valueGroup.has_value(), grouped) << i;
        if (alone.groups[i] != kNoGroup && !one.hasRisk(Risk::plaintext)) {
            ++aliasesOfSecrets;
        }
    }
    // Groups are numbered in the order values are first seen, on either thread.
    EXPECT_EQ(alone.groups, helped.groups);
    EXPECT_EQ(alone.secretGroups, helped.secretGroups);
    EXPECT_GT(aliasesOfSecrets, 0u);
    EXPECT_EQ(alone.keys.counts(), helped.keys.counts(&helper));
}

TEST(RecordPipeline, RecordsMadeOnAHelperEqualThoseMadeInline) {
    const auto all = assignments();
    FileRecordSet alone = make(all, nullptr);
    HelperThread helper(4);
    ASSERT_TRUE(helper.started());
    FileRecordSet helped = make(all, &helper);
    expectSameRecords(all, alone, helped, helper);
}

// While the helper is behind, the reader hashes the values of the batches it hands over.
TEST(RecordPipeline, BatchesTheReaderHashesGiveTheSameRecords) {
    const auto all = assignments();
    FileRecordSet alone = make(all, nullptr);
    HelperThread helper(1);
    std::atomic<bool> release{false};
    helper.post([&release] {
        while (!release) {
            std::this_thread::yield();
        }
    });
    helper.post([] {});
    ASSERT_TRUE(helper.saturated());
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    FileRecordSet helped = make(all, &helper);
    releaser.join();
    expectSameRecords(all, alone, helped, helper);
}

// Counts of names up to each observation, below and beyond the point where the keys are spread
// into buckets, on one thread or two, against a plain map.
TEST(NameKeys, CountEachNameUpToEachObservation) {
    for (const std::size_t total : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                                    std::size_t{4097}, std::size_t{50000}}) {
        for (const bool reserveFirst : {false, true}) {
            NameKeys keys;
            if (reserveFirst) {
                keys.reserve(total);
            }
            std::map<std::string, std::uint32_t> seen;
            std::vector<std::uint32_t> expected;
            for (std::size_t i = 0; i < total; ++i) {
                const std::string name = "NAME_" + std::to_string((i * 7919) % 1301);
                keys.add(name);
                expected.push_back(++seen[name]);
            }
            ASSERT_EQ(keys.size(), total);
            EXPECT_EQ(keys.counts(), expected) << total;
            HelperThread helper(1);
            EXPECT_EQ(keys.counts(&helper), expected) << total;
        }
    }
}

TEST(RecordPipeline, GroupsFollowTheValuesAndThePlaintextSecrets) {
    ValueGrouper grouper;
    auto file = std::make_shared<ObservedFile>(ObservedFile{"/tmp/x/.env", {}, "/tmp/x"});
    RecordPipeline records(grouper, file, false, nullptr);
    records.add("API_TOKEN", "same-value-19", 1);
    records.add("HOST", "same-value-19", 2);
    records.add("PORT", "", 3);
    records.add("OTHER", "different-value", 4);
    const FileRecordSet made = records.finish();
    ASSERT_EQ(made.found.size(), 4u);
    EXPECT_EQ(made.found[0].valueGroup, made.found[1].valueGroup);
    EXPECT_NE(made.found[0].valueGroup, made.found[3].valueGroup);
    EXPECT_FALSE(made.found[2].valueGroup);
    // The secret's own entry is left out of the shared-value pass; its group is marked.
    EXPECT_EQ(made.groups, (std::vector<std::uint32_t>{kNoGroup, 0, kNoGroup, 1}));
    EXPECT_EQ(made.secretGroups, std::vector<std::uint32_t>{0});
    EXPECT_EQ(made.found[0].risks, (RiskList{Risk::plaintext}));
}

TEST(ValueGrouper, ThreadsGroupingAtOnceAgreeOnEveryValue) {
    ValueGrouper grouper;
    constexpr int kValues = 5000;
    constexpr std::size_t kThreads = 4;
    std::vector<std::map<int, Uuid>> seen(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&grouper, &seen, t] {
            std::vector<std::optional<ValueGrouper::Mac>> macs;
            std::vector<int> values;
            // Each thread meets the values in another order: multipliers prime to kValues.
            constexpr int kMultipliers[kThreads] = {1, 3, 7, 9};
            for (int i = 0; i < kValues; ++i) {
                const int value = (i * kMultipliers[t] + static_cast<int>(t) * 977) % kValues;
                values.push_back(value);
                macs.push_back(grouper.macOf("v" + std::to_string(value)));
            }
            for (std::size_t at = 0; at < macs.size(); at += 700) {
                const std::size_t count = std::min<std::size_t>(700, macs.size() - at);
                grouper.groupAll(macs.data() + at, count,
                                 [&](std::size_t i, std::uint32_t, const Uuid& id) {
                                     seen[t][values[at + i]] = id;
                                 });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::map<Uuid, int> owners;
    for (std::size_t t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kValues));
        for (const auto& [value, id] : seen[t]) {
            ASSERT_EQ(id, seen[0].at(value));
            ASSERT_EQ(owners.try_emplace(id, value).first->second, value);
        }
    }
    EXPECT_EQ(grouper.groupCount(), static_cast<std::size_t>(kValues));
}

} // namespace
} // namespace korvanta
