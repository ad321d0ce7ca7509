#pragma once

#include "inventory/Observation.h"
#include "inventory/Severity.h"
#include "model/SortKey.h"
#include "records/Uuid.h"
#include "scanner/ScanReport.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// What the inventory table needs of one report to search, filter and sort its rows without
// going back to the observations: each observation's search keys, Location label, how many
// places share its value and its severity, and for every column the observations' dense ranks
// (equal values, equal rank). Made once per report on the scan's thread, so that the GUI thread
// only takes it over; any sort order is then a few stable counting sorts over small integers.
class InventoryIndex {
public:
    enum Column { name, location, value, review };
    static constexpr int kColumnCount = 4;
    // A source's label as the Location column shows it (without the line).
    using Labeller = std::function<std::string(const std::string& source)>;

    InventoryIndex() = default;
    // `groups` are the report's value groups; `sources` the sources the labels are made for.
    InventoryIndex(const ScanReport& report, const std::map<Uuid, std::vector<Observation>>& groups,
                   const Labeller& label, std::vector<std::string> sources);

    // Labels the Location column anew for other sources, and ranks it again.
    void relabel(const ScanReport& report, const Labeller& label, std::vector<std::string> sources);

    std::size_t size() const { return entries_.size(); }
    // The name and the path in lower case, as a search compares them.
    QStringView nameKey(std::size_t at) const {
        return QStringView(nameKeys_).mid(nameStarts_[at],
                                          nameStarts_[at + 1] - nameStarts_[at] - 1);
    }
    // Sets marks[at] for every observation whose name key holds `search`, which is not empty.
    // One pass over all names at once, not one search per name.
    void markNamesHolding(const QString& search, std::vector<char>& marks) const;
    const QString& pathKey(std::size_t at) const { return filePathKeys_[fileOf_[at]]; }
    // The report's files, numbered in the order they first appear: a search compares each
    // file's path once, not once per observation.
    std::size_t fileCount() const { return filePathKeys_.size(); }
    std::uint32_t fileOf(std::size_t at) const { return fileOf_[at]; }
    const QString& filePathKey(std::size_t file) const { return filePathKeys_[file]; }
    const QString& label(std::size_t at) const { return entries_[at].label; }
    // How many observations of the report share this one's value: at least 2 when shared.
    int shared(std::size_t at) const { return entries_[at].shared; }
    Severity severity(std::size_t at) const { return entries_[at].severity; }
    // The sources the Location labels were made for.
    const std::vector<std::string>& labelledSources() const { return sources_; }

    // Report positions in `keys` order, first key first: Name by its bytes (code points),
    // Location by its label then path then line, Value by how many places share it, Review by
    // severity. Rows equal in every key follow their place, path then line, ascending, then
    // their order in the report.
    std::vector<std::size_t> order(std::span<const TableSortKey> keys) const;

private:
    struct Entry {
        QString label;
        int shared = 0;
        Severity severity = Severity::none;
    };
    struct Ranks {
        std::vector<std::uint32_t> of;
        std::uint32_t count = 0;
    };

    void rankLocations(const ScanReport& report);

    std::vector<Entry> entries_;
    // Every name key in report order, each followed by a NUL, which no search holds; and where
    // each one starts, with the end of the last one after them.
    QString nameKeys_;
    std::vector<qsizetype> nameStarts_;
    std::vector<std::uint32_t> fileOf_;
    std::vector<QString> filePathKeys_;
    std::array<Ranks, kColumnCount> ranks_;
    std::vector<std::size_t> placeOrder_;
    std::vector<std::string> sources_;
};

// The form a search compares names and paths in: lower case by the user's locale.
QString searchKey(const QString& text);
QString searchKey(std::string_view bytes);

// The text a source shows as: relative to the deepest source that contains it, else with a
// leading home folder as "~", else the whole path.
std::string sourceLabel(const std::string& path, const std::vector<std::string>& sources,
                        const std::string& home);

} // namespace korvanta
