/*
 * Checks how InventoryIndex sorts, labels and searches the observations of a scan report. For
 * sorting, a report full of ties is ordered both by the index and by a plain comparison sort, and
 * the two must agree row for row. That sort reads labels, shared counts and severities from the
 * index itself, so a separate test compares those with expected values on a small report. Rows are
 * named by their position in the report's observations throughout.
 */
#include "model/InventoryIndex.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace korvanta::testing {
namespace {

using Column = InventoryIndex::Column;

// A report with many ties in every column: few names, few files whose labels collide, lines
// that repeat within a file, value groups of several sizes and every severity.
struct TiedReport {
    ScanReport report;
    // The members of each value group, copied out of the report in the form the index's
    // constructor takes.
    std::map<Uuid, std::vector<Observation>> groups;

    // With the fixed seed, one build makes the same picks in every run. The group ids are random,
    // so no expectation may rest on their values.
    TiedReport() {
        std::mt19937 random(20261218);
        const std::vector<std::string> names{"API_TOKEN", "Alpha", "_x",
                                             "beta",      "PORT",  "\xc3\x84"};
        const std::vector<std::string> files{"/r/b/.env", "/r/a/.env", "/s/a/.env", "/r/c/.envrc"};
        const std::vector<RiskList> risks{
            {}, {Risk::permissions}, {Risk::plaintext}, {Risk::publicSecret, Risk::tracked}};
        const std::vector<Uuid> values{Uuid::random(), Uuid::random(), Uuid::random()};
        for (int at = 0; at < 400; ++at) {
            const auto pick = [&random](std::size_t count) {
                return static_cast<std::size_t>(random() % count);
            };
            std::optional<Uuid> group;
            // A pick of 0, 1 or 2 takes that shared value, while 3 and 4 leave the observation
            // without one, so about two in five have no group.
            if (const std::size_t value = pick(5); value < values.size()) {
                group = values[value];
            }
            report.observations.emplace_back(names[pick(names.size())], files[pick(files.size())],
                                             1 + pick(6), risks[pick(risks.size())], "", group);
        }
        // Runs after the last observation is added, since the groups are made from the finished
        // report. Copying through the pointers leaves the map independent of them.
        for (const auto& [group, members] : report.valueGroups()) {
            for (const Observation* member : members) {
                groups[group].push_back(*member);
            }
        }
    }
};

// Labels as sources "/r" and "/s" make them: "/r/a/.env" and "/s/a/.env" both show "a/.env".
std::string label(const std::string& path) {
    return sourceLabel(path, {"/r", "/s"}, "/home/someone");
}

// The order spelled out as comparisons, for a comparison sort to check the index against.
int compare(const TiedReport& tied, const InventoryIndex& index, std::size_t a, std::size_t b,
            int column) {
    const Observation& left = tied.report.observations[a];
    const Observation& right = tied.report.observations[b];
    const auto sign = [](auto x, auto y) {
        return x < y ? -1 : (y < x ? 1 : 0);
    };
    switch (column) {
    case Column::name:
        return sign(left.name.view(), right.name.view());
    case Column::location:
        // Location compares label, then full path, then line. "/r/a/.env" and "/s/a/.env" share
        // the label "a/.env", so the path has to separate them before the line counts.
        if (const int order = index.label(a).compare(index.label(b)); order != 0) {
            return order;
        }
        if (const int order = left.source().compare(right.source()); order != 0) {
            return order;
        }
        return sign(left.line, right.line);
    case Column::value:
        return sign(index.shared(a), index.shared(b));
    // The review column sorts by severity.
    default:
        return sign(index.severity(a), index.severity(b));
    }
}

std::vector<std::size_t> comparisonSort(const TiedReport& tied, const InventoryIndex& index,
                                        const std::vector<TableSortKey>& keys) {
    std::vector<std::size_t> order(tied.report.observations.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (const TableSortKey& key : keys) {
            if (const int result = compare(tied, index, a, b, key.column); result != 0) {
                // The direction belongs to the single key, so one sort can mix rising and falling
                // columns.
                return key.order == Qt::AscendingOrder ? result < 0 : result > 0;
            }
        }
        const Observation& left = tied.report.observations[a];
        const Observation& right = tied.report.observations[b];
        if (const int result = left.source().compare(right.source()); result != 0) {
            return result < 0;
        }
        return left.line < right.line;
    });
    return order;
}

TEST(InventoryIndexTest, EveryOrderMatchesAComparisonSortOfTheReport) {
    const TiedReport tied;
    const InventoryIndex index(tied.report, tied.groups, label, {"/r", "/s"});
    ASSERT_EQ(index.size(), tied.report.observations.size());
    const auto up = Qt::AscendingOrder;
    const auto down = Qt::DescendingOrder;
    // The empty list tests the fallback order by itself. The longer ones mix directions, so a tie
    // in one key has to be settled by a later key running the other way.
    const std::vector<std::vector<TableSortKey>> orders{
        {},
        {{Column::name, up}},
        {{Column::name, down}},
        {{Column::location, up}},
        {{Column::location, down}},
        {{Column::value, up}},
        {{Column::review, down}},
        {{Column::review, down}, {Column::name, up}},
        {{Column::value, down}, {Column::location, down}, {Column::name, up}},
        {{Column::location, up}, {Column::review, up}, {Column::value, down}, {Column::name, down}},
    };
    for (const auto& keys : orders) {
        SCOPED_TRACE(::testing::PrintToString(keys.size()) + " keys, first " +
                     (keys.empty() ? "none" : std::to_string(keys.front().column)));
        EXPECT_EQ(index.order(keys), comparisonSort(tied, index, keys));
    }
}

TEST(InventoryIndexTest, KeepsSearchKeysSharedCountsAndLabelsPerObservation) {
    ScanReport report;
    const Uuid shared = Uuid::random();
    // Covers the three ways a path can be shown: below a source, below the home folder, and
    // outside both.
    report.observations = {
        Observation("Api_Token", "/r/App/.env", 1, {Risk::plaintext}, "", shared),
        Observation("Mirror", "/home/someone/.profile", 2, {}, "", shared),
        Observation("PORT", "/elsewhere/.env", 3),
    };
    std::map<Uuid, std::vector<Observation>> groups{
        {shared, {report.observations[0], report.observations[1]}}};
    InventoryIndex index(report, groups, label, {"/r", "/s"});
    EXPECT_EQ(index.nameKey(0), QStringLiteral("api_token"));
    // The keys for searching are in lower case, while the label keeps the case of the path.
    EXPECT_EQ(index.pathKey(0), "/r/app/.env");
    EXPECT_EQ(index.label(0), "App/.env");
    EXPECT_EQ(index.label(1), "~/.profile");
    EXPECT_EQ(index.label(2), "/elsewhere/.env");
    EXPECT_EQ(index.shared(0), 2);
    // An observation without a group counts 0, not 1 for itself.
    EXPECT_EQ(index.shared(2), 0);
    EXPECT_EQ(index.severity(0), severities::of(report.observations[0]));
    EXPECT_EQ(index.labelledSources(), (std::vector<std::string>{"/r", "/s"}));

    // Without the source "/r" its file shows by its whole path, and sorts by it.
    index.relabel(
        report, [](const std::string& path) { return sourceLabel(path, {}, "/home/someone"); }, {});
    EXPECT_EQ(index.label(0), "/r/App/.env");
    // The labels are now "/r/App/.env", "~/.profile" and "/elsewhere/.env". A slash sorts before a
    // tilde and "/e" before "/r", which gives rows 2, 0, 1.
    EXPECT_EQ(index.order(std::vector<TableSortKey>{{Column::location, Qt::AscendingOrder}}),
              (std::vector<std::size_t>{2, 0, 1}));
    EXPECT_TRUE(index.labelledSources().empty());
}

TEST(InventoryIndexTest, ASearchMarksEveryNameThatHoldsItAndNoMatchSpansTwoNames) {
    ScanReport report;
    for (const char* name : {"API_TOKEN", "TOKEN", "AB", "CD", "TOKEN_TOKEN", "\xc3\x84RGER", ""}) {
        report.observations.emplace_back(name, "/r/.env", 1);
    }
    const InventoryIndex index(report, {}, label, {"/r"});
    // Returns the rows a search marks, in rising order. The buffer needs one zeroed entry per
    // observation, since a row counts as found when its entry is no longer zero.
    const auto marked = [&index](const QString& search) {
        std::vector<char> marks(index.size(), 0);
        index.markNamesHolding(search, marks);
        std::vector<std::size_t> rows;
        for (std::size_t at = 0; at < marks.size(); ++at) {
            if (marks[at] != 0) {
                rows.push_back(at);
            }
        }
        return rows;
    };
    // Row 4 holds the word twice but is listed once.
    EXPECT_EQ(marked("token"), (std::vector<std::size_t>{0, 1, 4}));
    EXPECT_EQ(marked("n_t"), (std::vector<std::size_t>{4}));
    // The lower-case letter finds its upper-case form, so folding case reaches beyond ASCII.
    EXPECT_EQ(marked(QString::fromUtf8("\xc3\xa4r")), (std::vector<std::size_t>{5}));
    EXPECT_TRUE(marked("bc").empty()) << "AB and CD lie side by side, yet no name holds it";
    // A search with a NUL inside must not bridge AB and CD either, however the index keeps its
    // names apart.
    EXPECT_TRUE(marked(QString("b") + QChar(u'\0') + "c").empty());
    EXPECT_TRUE(marked("").empty()) << "an empty search marks nothing and ends";
    EXPECT_EQ(index.nameKey(4), QStringLiteral("token_token"));
    // An empty name still has its own row, so the rows after it would not shift.
    EXPECT_TRUE(index.nameKey(6).isEmpty());
}

TEST(InventoryIndexTest, AnEmptyReportHasNoRows) {
    // An index made without a report can be asked for its size and order at once; both come back
    // empty.
    const InventoryIndex empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_TRUE(
        empty.order(std::vector<TableSortKey>{{Column::name, Qt::DescendingOrder}}).empty());
}

} // namespace
} // namespace korvanta::testing
