/*
 * Turns a scan report into lower-case search keys and small integer ranks, so that searching and
 * sorting need no string comparisons between observations. The constructor fills the names, share
 * counts, severities and three rank tables, then calls relabel for the location ranks and the
 * place order. relabel can also run alone later, but needs the report the index was built from,
 * since an observation's position in it indexes the arrays. order starts from the place order and
 * applies the stored ranks.
 */
#include "model/InventoryIndex.h"

#include "records/Utf8.h"

#include <QLocale>
#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace korvanta {
namespace {

// of[i] is the rank of position i, and the ranks in use are exactly 0 to count-1, which lets order
// use them directly as array indexes.
struct DenseRanks {
    std::vector<std::uint32_t> of;
    std::uint32_t count = 0;
};

// Ranks positions 0..count-1 under `less`: positions that neither precedes share a rank.
template <typename Less>
DenseRanks denseRanks(std::size_t count, Less less) {
    std::vector<std::size_t> sorted(count);
    std::iota(sorted.begin(), sorted.end(), std::size_t{0});
    // An unstable sort is enough, because positions that tie get the same rank whichever comes
    // first. `less` must be a strict weak ordering.
    std::sort(sorted.begin(), sorted.end(), less);
    DenseRanks ranks{std::vector<std::uint32_t>(count), 0};
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // In sorted order the previous position either precedes this one or ties with it, so one
        // call tells the two apart. Values 5, 2, 5 give the ranks 1, 0, 1 and a count of 2.
        if (i > 0 && less(sorted[i - 1], sorted[i])) {
            ++rank;
        }
        ranks.of[sorted[i]] = rank;
    }
    // With no positions rank is still 0, so the count has to be set to 0 separately.
    ranks.count = count == 0 ? 0 : rank + 1;
    return ranks;
}

// The report's distinct sources, and for each observation the one it was found in.
// Observations of one file follow each other, so the map is asked once per file.
struct Sources {
    // These are views that own no text, so a Sources can be used only while the observations it
    // was built from are alive.
    std::vector<std::string_view> paths;
    std::vector<std::uint32_t> of;

    explicit Sources(const std::vector<Observation>& observations) : of(observations.size()) {
        std::unordered_map<std::string_view, std::uint32_t> known;
        for (std::size_t at = 0; at < observations.size(); ++at) {
            const std::string_view path = observations[at].source();
            if (at > 0 && path == paths[of[at - 1]]) {
                of[at] = of[at - 1];
                continue;
            }
            // The number offered is the next free index of paths and is used up only when the path
            // is new, so paths[number] stays the matching path. Files a, a, b, a give 0, 0, 1, 0.
            const auto [place, added] =
                known.try_emplace(path, static_cast<std::uint32_t>(paths.size()));
            if (added) {
                paths.push_back(path);
            }
            of[at] = place->second;
        }
    }
};

} // namespace

InventoryIndex::InventoryIndex(const ScanReport& report,
                               const std::map<Uuid, std::vector<Observation>>& groups,
                               const Labeller& label, std::vector<std::string> sources) {
    const auto& observations = report.observations;
    entries_.resize(observations.size());
    nameStarts_.reserve(observations.size() + 1);
    for (std::size_t at = 0; at < observations.size(); ++at) {
        const Observation& observation = observations[at];
        Entry& entry = entries_[at];
        // The start is noted before the key is appended. Names "Ab" and "C" give the keys "ab",
        // NUL, "c", NUL and the starts 0, 3 and, after the loop, 5.
        nameStarts_.push_back(nameKeys_.size());
        nameKeys_ += searchKey(observation.name.view());
        nameKeys_ += QChar(u'\0');
        if (observation.valueGroup) {
            const auto group = groups.find(*observation.valueGroup);
            // A value group that is not in `groups` counts as 0, the same as an observation
            // without one.
            entry.shared = group == groups.end() ? 0 : static_cast<int>(group->second.size());
        }
        entry.severity = severities::of(observation);
    }
    // The closing entry lets nameKey read the start after the last name, and gives
    // markNamesHolding an upper bound for a match in the last name.
    nameStarts_.push_back(nameKeys_.size());
    const auto rank = [this](Column column, auto less) {
        DenseRanks ranks = denseRanks(entries_.size(), less);
        ranks_[static_cast<std::size_t>(column)] = {std::move(ranks.of), ranks.count};
    };
    rank(name, [&observations](std::size_t left, std::size_t right) {
        return observations[left].name.view() < observations[right].name.view();
    });
    rank(value, [this](std::size_t left, std::size_t right) {
        return entries_[left].shared < entries_[right].shared;
    });
    rank(review, [this](std::size_t left, std::size_t right) {
        return entries_[left].severity < entries_[right].severity;
    });
    // This comes last because relabel writes into entries_ and ranks as many rows as it holds.
    relabel(report, label, std::move(sources));
}

// `search` must already be in searchKey form, as the comparison is case-sensitive. `marks` needs
// size() elements; marks set earlier are left as they are.
void InventoryIndex::markNamesHolding(const QString& search, std::vector<char>& marks) const {
    if (search.isEmpty() || search.contains(QChar(u'\0'))) {
        return; // an empty search marks nothing (every row is kept then), and no name holds a NUL
    }
    const QStringView names(nameKeys_);
    qsizetype from = 0;
    while ((from = names.indexOf(search, from)) >= 0) {
        // The name the match starts in; the NUL after each name keeps a match inside one.
        const auto next = std::upper_bound(nameStarts_.begin(), nameStarts_.end(), from);
        // upper_bound finds the first start beyond the match, so the name is the one before it.
        // With starts 0, 3, 5 a match at 3 finds 5, at index 2, and marks name 1.
        const auto at = static_cast<std::size_t>(next - nameStarts_.begin() - 1);
        marks[at] = 1;
        // One match is enough for a name, so the search resumes at the next name. That start is
        // always greater than `from`, which makes the loop end.
        from = *next;
    }
}

void InventoryIndex::relabel(const ScanReport& report, const Labeller& label,
                             std::vector<std::string> sources) {
    sources_ = std::move(sources);
    const auto& observations = report.observations;
    const Sources files(observations);
    std::vector<QString> labels;
    labels.reserve(files.paths.size());
    filePathKeys_.clear();
    filePathKeys_.reserve(files.paths.size());
    for (const std::string_view path : files.paths) {
        // The label is made once per distinct file and then copied to the file's observations
        // below.
        labels.push_back(QString::fromStdString(utf8::toTerminalText(label(std::string(path)))));
        filePathKeys_.push_back(searchKey(path));
    }
    fileOf_ = files.of;
    // Two sources can show alike (".env"): their paths keep each file's rows together.
    const DenseRanks byLabel =
        denseRanks(files.paths.size(), [&](std::size_t left, std::size_t right) {
            if (const int order = labels[left].compare(labels[right]); order != 0) {
                return order < 0;
            }
            return files.paths[left] < files.paths[right];
        });
    const DenseRanks byPath =
        denseRanks(files.paths.size(), [&](std::size_t left, std::size_t right) {
            return files.paths[left] < files.paths[right];
        });
    for (std::size_t at = 0; at < entries_.size(); ++at) {
        entries_[at].label = labels[files.of[at]];
    }
    const auto place = [&](const DenseRanks& fileRanks) {
        return [&](std::size_t left, std::size_t right) {
            const std::uint32_t a = fileRanks.of[files.of[left]];
            const std::uint32_t b = fileRanks.of[files.of[right]];
            return a != b ? a < b : observations[left].line < observations[right].line;
        };
    };
    DenseRanks locations = denseRanks(entries_.size(), place(byLabel));
    ranks_[static_cast<std::size_t>(location)] = {std::move(locations.of), locations.count};
    placeOrder_.resize(entries_.size());
    std::iota(placeOrder_.begin(), placeOrder_.end(), std::size_t{0});
    // The sort must be stable: observations on the same line of the same file compare equal and
    // keep the report order that iota set up.
    std::stable_sort(placeOrder_.begin(), placeOrder_.end(), place(byPath));
}

// Least significant key first, each a stable counting sort over its ranks: the result is in
// the first key's order, ties in the next key's, and so on down to the place order.
std::vector<std::size_t> InventoryIndex::order(std::span<const TableSortKey> keys) const {
    // Starting from a copy of the place order makes it the last tie-break, since the passes below
    // never reorder equal rows. Without keys it is the answer.
    std::vector<std::size_t> rows = placeOrder_;
    std::vector<std::size_t> next(rows.size());
    std::vector<std::size_t> starts;
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        // A column outside the table is skipped, as it would index past ranks_.
        if (key->column < 0 || key->column >= kColumnCount) {
            continue;
        }
        const Ranks& ranks = ranks_[static_cast<std::size_t>(key->column)];
        // Holds the number of rows per rank at first; place then turns each number into the first
        // output slot of that rank.
        starts.assign(ranks.count, 0);
        for (const std::size_t at : rows) {
            ++starts[ranks.of[at]];
        }
        std::size_t total = 0;
        const auto place = [&](std::size_t rank) {
            const std::size_t count = starts[rank];
            starts[rank] = total;
            total += count;
        };
        // Rank sizes 2, 1, 3 give the starts 0, 2, 3 when ascending; descending gives rank 2 slot
        // 0, rank 1 slot 3 and rank 0 slot 4.
        if (key->order == Qt::AscendingOrder) {
            for (std::size_t rank = 0; rank < starts.size(); ++rank) {
                place(rank);
            }
        } else {
            // Laying out the ranks backwards, rather than reversing the finished rows, keeps ties
            // in their earlier order for descending keys too.
            for (std::size_t rank = starts.size(); rank-- > 0;) {
                place(rank);
            }
        }
        for (const std::size_t at : rows) {
            // Rows are read in their current order and each takes the next slot of its rank, which
            // is what makes the pass stable. Every slot is written, so what an earlier pass left
            // in `next` does not matter.
            next[starts[ranks.of[at]]++] = at;
        }
        rows.swap(next);
    }
    return rows;
}

QString searchKey(const QString& text) {
    // QLocale() is the application's default locale. Stored keys and the search text must be
    // lowered under the same one to match.
    return QLocale().toLower(text);
}

QString searchKey(std::string_view bytes) {
    return searchKey(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string sourceLabel(const std::string& path, const std::vector<std::string>& sources,
                        const std::string& home) {
    const std::string* deepest = nullptr;
    for (const std::string& source : sources) {
        // The slash check stops /a/b from claiming /a/bc. A source equal to the path does not
        // contain it either, so a file that is itself a source goes on to the home rule.
        const bool contains =
            path.size() > source.size() && path.starts_with(source) && path[source.size()] == '/';
        if (contains && (!deepest || source.size() > deepest->size())) {
            deepest = &source;
        }
    }
    if (deepest) {
        // The extra 1 drops the slash: with the sources /w and /w/app, /w/app/.env becomes ".env".
        return path.substr(deepest->size() + 1);
    }
    // Only a leading home folder becomes "~": the same names further into a path are other
    // folders (/srv/Users/me is not the home /Users/me).
    const std::string prefix = home + "/";
    // A home of "/" makes the prefix "//", which is left out, so such paths are shown whole.
    if (prefix != "//" && path.starts_with(prefix)) {
        return "~/" + path.substr(prefix.size());
    }
    return path;
}

} // namespace korvanta
