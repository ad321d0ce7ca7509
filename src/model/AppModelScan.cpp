/*
 * Manages the list of sources and turns a walk over them into the inventory the window shows.
 * scan() hands copies of its input to scanTask_, where the job walks the files and prepare derives
 * value groups, name counts and the index; finishScan then moves the result into the model, or
 * abandonScan keeps the old inventory when the scanner failed. scanning_ is the gate: it admits
 * one scan at a time and makes late progress be ignored. Access events from either ending pass the
 * retention cutoff before joining events_.
 */
#include "audit/Retention.h"
#include "model/AppModel.h"
#include "model/InventoryIndex.h"
#include "scanner/ScanOptions.h"

#include <QDir>
#include <algorithm>
#include <set>
#include <utility>

namespace korvanta {

namespace {

// Counts the distinct value groups under each name. A missing group counts as one value of its
// own, so a name seen with groups A, A and none gives 2.
std::map<std::string, int> countNameVariants(const std::vector<Observation>& observations) {
    std::map<std::string, std::set<std::optional<Uuid>>> groups;
    for (const Observation& observation : observations) {
        groups[observation.name].insert(observation.valueGroup);
    }
    std::map<std::string, int> variants;
    for (const auto& [name, values] : groups) {
        variants[name] = static_cast<int>(values.size());
    }
    return variants;
}

// Everything the window derives from a report, on the thread that walked it.
PreparedScan prepare(ScanOutcome outcome, std::vector<std::string> sources,
                     const std::string& home) {
    PreparedScan prepared{std::move(outcome), {}, {}, nullptr};
    // A failed outcome goes back with a null index; finishScan tests scanFailure before it touches
    // the derived parts.
    if (prepared.outcome.scanFailure) {
        return prepared;
    }
    const ScanReport& report = prepared.outcome.report;
    for (const auto& [group, members] : report.valueGroups()) {
        auto& copies = prepared.reuseGroups[group];
        for (const Observation* member : members) {
            copies.push_back(*member);
        }
    }
    prepared.nameVariants = countNameVariants(report.observations);
    // The index takes sources by move in the same call that passes the label function, so
    // labelling needs its own copy. That function holds references to locals and must not be
    // called after prepare returns.
    const std::vector<std::string> labelled = sources;
    prepared.index = std::make_shared<const InventoryIndex>(
        report, prepared.reuseGroups,
        [&labelled, &home](const std::string& path) { return sourceLabel(path, labelled, home); },
        std::move(sources));
    return prepared;
}

} // namespace

void AppModel::chooseSources() {
    if (!sourcePanel_) {
        return;
    }
    const auto chosen = sourcePanel_->chooseSources(
        "Choose environment sources",
        "Select a project folder or a specific .env or shell configuration file. Files are read "
        "without executing them. Hidden files are shown.");
    if (!chosen) {
        return;
    }
    bool added = false;
    for (const std::string& path : *chosen) {
        // Paths are compared as plain text, so the same folder spelled with and without a trailing
        // slash counts as two sources.
        if (std::find(sources_.begin(), sources_.end(), path) == sources_.end()) {
            sources_.push_back(path);
            added = true;
        }
    }
    if (added) {
        emit sourcesChanged();
    }
    // Runs even when nothing new was chosen, so picking a known source again asks for a new scan.
    persistSources();
    scan();
}

void AppModel::removeSource(const std::string& path) {
    const auto removed = std::erase(sources_, path);
    if (removed > 0) {
        emit sourcesChanged();
    }
    persistSources();
    // The inventory is emptied as a whole, not just for the removed path; with no sources left it
    // stays empty.
    clearInventory();
    if (!sources_.empty()) {
        scan();
    }
}

void AppModel::clearInventory() {
    report_ = ScanReport{};
    reuseGroups_.clear();
    nameVariants_.clear();
    inventoryIndex_ = std::make_shared<const InventoryIndex>();
    emit reportChanged();
    setHasScanned(false);
}

void AppModel::scan() {
    if (scanning_ || sources_.empty() || !activity_.log() || demo_) {
        return;
    }
    ScanOptions options;
    if (excludeGenerated_) {
        options.excludedDirectoryNames = ScanOptions::generatedDirectoryNames();
    }
    options.includedFilePatterns = includedFilePatterns_;
    options.excludedFilePatterns = excludedFilePatterns_;
    // begin comes before the scanning state changes, so a refusal leaves the current inventory and
    // progress as they were.
    auto job = scanService_.begin({sources_, std::move(options)});
    if (!job) {
        setError(job.error());
        return;
    }
    setScanning(true);
    scanProgress_ = ScanProgress{};
    emit scanProgressChanged();
    scanControl_ = std::make_shared<ScanControl>();

    // The task works on copies, so sources_ may change during the walk. ScanControl is shared: the
    // cancel callback keeps it alive even after the model drops its own pointer.
    scanTask_.start(
        [job = std::move(job.value()), control = scanControl_, observer = scanAccessObserver_,
         sources = sources_, home = QDir::homePath().toStdString()](const auto& progress) {
            return prepare(job.walk(*control, {progress, observer}), sources, home);
        },
        [this](PreparedScan prepared) { finishScan(std::move(prepared)); },
        [control = scanControl_] { control->cancel(); },
        [this](ScanProgress value) {
            if (scanning_) {
                scanProgress_ = value;
                emit scanProgressChanged();
            }
        });
}

// Takes over what the scan's thread prepared: nothing here is proportional to the report.
void AppModel::finishScan(PreparedScan prepared) {
    ScanOutcome& outcome = prepared.outcome;
    if (outcome.scanFailure) {
        abandonScan(std::move(outcome));
        return;
    }
    // All four are replaced before reportChanged, so a slot reading them sees one scan's results
    // throughout.
    report_ = std::move(outcome.report);
    reuseGroups_ = std::move(prepared.reuseGroups);
    nameVariants_ = std::move(prepared.nameVariants);
    inventoryIndex_ = std::move(prepared.index);
    const bool eventsAdded = keepScanEvents(std::move(outcome.accessEvents));
    scanControl_.reset();
    emit reportChanged();
    if (eventsAdded) {
        emit eventsChanged();
    }
    setHasScanned(true);
    setScanning(false);
    // A log that failed during the walk shows as the audit failure; only a refused end event
    // is an error of its own.
    auto finished = scanService_.finish(report_, outcome.recordingFailure);
    if (!finished && !outcome.recordingFailure) {
        setError(finished.error());
    }
}

bool AppModel::keepScanEvents(std::vector<AuditEvent> events) {
    const Timestamp cutoff = retentionCutoff(now(), retentionDays_);
    bool eventsAdded = false;
    for (AuditEvent& event : events) {
        // Keeps an event exactly at the cutoff, the same boundary finishCleanup uses when it
        // erases earlier ones.
        if (event.timestamp >= cutoff) {
            events_.push_back(std::move(event));
            eventsAdded = true;
        }
    }
    return eventsAdded;
}

// A scanner that failed on its own leaves the previous inventory in place; the files it read
// before failing are in the log and join the activity list.
void AppModel::abandonScan(ScanOutcome outcome) {
    scanControl_.reset();
    if (keepScanEvents(std::move(outcome.accessEvents))) {
        emit eventsChanged();
    }
    setScanning(false);
    setError(std::move(*outcome.scanFailure));
}

std::string AppModel::sourceLabel(const std::string& path) const {
    return korvanta::sourceLabel(path, sources_, QDir::homePath().toStdString());
}

std::vector<Observation> AppModel::related(const Observation& observation) const {
    if (!observation.valueGroup) {
        return {};
    }
    const auto group = reuseGroups_.find(*observation.valueGroup);
    // The group comes back whole, so it can include the observation asked about.
    return group == reuseGroups_.end() ? std::vector<Observation>{} : group->second;
}

void AppModel::show(const Observation& observation) {
    setSearch({});
    setSelectedObservation(observation.id());
    setPage(Page::discovery);
}

} // namespace korvanta
