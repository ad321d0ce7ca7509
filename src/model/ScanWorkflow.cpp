/*
 * Keeps the list of source paths and runs one scan over them at a time. A worker logs each source
 * access as the scanner reports it and hands back a single outcome. A successful outcome replaces
 * the report and the groupings derived from it, while a scanner failure leaves them alone; in both
 * cases the logged accesses join the event list. The started entry must be written before any work
 * begins, and the finished entry follows only when no access entry failed.
 */
#include "audit/AuditError.h"
#include "audit/Retention.h"
#include "audit/ScanEvents.h"
#include "model/AppModel.h"
#include "scanner/ScanOptions.h"
#include "scanner/SourceScanner.h"

#include <QDir>
#include <algorithm>
#include <set>
#include <unistd.h>
#include <utility>

namespace korvanta {

// What a scan's worker hands back: the report, the per-file events it wrote and, when a write
// failed, that failure's description.
struct AppModel::ScanOutcome {
    ScanReport report;
    std::vector<AuditEvent> events;
    std::optional<std::string> loggingFailure;
    // Set when the scanner itself failed (out of memory, no random source): there is no report.
    std::optional<std::string> scanFailure;
};

namespace {

// Counts the distinct value groups seen under each name. Groups A, A and B give 2. Observations
// without a group share the one empty set element, so A, none and none also give 2.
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
        // Paths are compared as exact text, so "/work/app" and "/work/app/" count as two sources.
        if (std::find(sources_.begin(), sources_.end(), path) == sources_.end()) {
            sources_.push_back(path);
            added = true;
        }
    }
    if (added) {
        emit sourcesChanged();
    }
    persistSources();
    // A scan is requested even when every chosen path was already listed, so choosing a known
    // source again rescans it.
    scan();
}

void AppModel::removeSource(const std::string& path) {
    const auto removed = std::erase(sources_, path);
    if (removed > 0) {
        emit sourcesChanged();
    }
    persistSources();
    // The report holds the findings of all sources together, so it is emptied whole and rebuilt
    // from the sources that remain.
    clearInventory();
    if (!sources_.empty()) {
        scan();
    }
}

// The report, reuse groups and name variants describe the same scan and must be emptied together,
// or lookups would return observations the report no longer has.
void AppModel::clearInventory() {
    report_ = ScanReport{};
    reuseGroups_.clear();
    nameVariants_.clear();
    emit reportChanged();
    setHasScanned(false);
}

void AppModel::scan() {
    if (scanning_ || sources_.empty() || !activity_.log() || demo_) {
        return;
    }
    const auto processID = static_cast<std::int32_t>(::getpid());
    try {
        // If this entry cannot be written the scan does not start: the error is shown and the
        // scanning flag has not been raised yet.
        const AuditEvent started = ScanEvents::started(sources_.size(), processID, now());
        record(started.action, started.subject, started.detail, processID, started.timestamp);
    } catch (const std::exception& failure) {
        setError(failureOf(failure, Failure::Kind::other).text);
        return;
    }
    setScanning(true);
    scanProgress_ = ScanProgress{};
    emit scanProgressChanged();

    // Each scan gets a new control, so a cancellation of an earlier one cannot stop it. The worker
    // and the cancel callback hold their own references, which outlive the reset when the scan
    // ends.
    scanControl_ = std::make_shared<ScanControl>();
    ScanOptions options;
    if (excludeGenerated_) {
        options.excludedDirectoryNames = ScanOptions::generatedDirectoryNames();
    }
    options.includedFilePatterns = includedFilePatterns_;
    options.excludedFilePatterns = excludedFilePatterns_;

    scanTask_.start(
        [roots = sources_, options = std::move(options), control = scanControl_,
         log = activity_.log(), observer = scanAccessObserver_, processID](const auto& progress) {
            auto outcome = std::make_shared<ScanOutcome>();
            const auto access = [&](const SourceAccess& sourceAccess) {
                AuditEvent event = ScanEvents::sourceAccess(sourceAccess, processID);
                try {
                    log->append(event);
                } catch (const std::exception& failure) {
                    // The text is kept for finishScan, and the exception goes on to the scanner so
                    // that an access that was not logged does not pass as a normal one.
                    outcome->loggingFailure = failureOf(failure, Failure::Kind::other).text;
                    throw;
                }
                // Only events already in the log get here, and the observer is told last, so
                // neither hears of an unlogged access.
                outcome->events.push_back(std::move(event));
                if (observer) {
                    observer(sourceAccess);
                }
            };
            try {
                outcome->report = SourceScanner::scan(roots, options, *control, progress, access);
            } catch (const std::exception& failure) {
                outcome->scanFailure = failureOf(failure, Failure::Kind::other).text;
            }
            return outcome;
        },
        [this](std::shared_ptr<ScanOutcome> outcome) { finishScan(std::move(*outcome)); },
        [control = scanControl_] { control->cancel(); },
        [this](ScanProgress value) {
            // Progress that arrives after the scan has ended is dropped.
            if (scanning_) {
                scanProgress_ = value;
                emit scanProgressChanged();
            }
        });
}

void AppModel::finishScan(ScanOutcome outcome) {
    if (outcome.scanFailure) {
        abandonScan(std::move(outcome));
        return;
    }
    report_ = std::move(outcome.report);
    reuseGroups_.clear();
    for (const auto& [group, members] : report_.valueGroups()) {
        auto& copies = reuseGroups_[group];
        for (const Observation* member : members) {
            // The report hands out pointers to its members; copying them keeps the groups usable
            // without depending on the report's storage.
            copies.push_back(*member);
        }
    }
    nameVariants_ = countNameVariants(report_.observations);
    const bool eventsAdded = keepScanEvents(std::move(outcome.events));
    scanControl_.reset();
    emit reportChanged();
    if (eventsAdded) {
        emit eventsChanged();
    }
    setHasScanned(true);
    setScanning(false);

    if (outcome.loggingFailure) {
        // With the log broken no finished entry is attempted, but the report received so far stays
        // on display.
        activity_.breakWith({Failure::Kind::activityLog, std::move(*outcome.loggingFailure)});
        return;
    }
    try {
        const auto processID = static_cast<std::int32_t>(::getpid());
        const AuditEvent finished = ScanEvents::finished(report_, processID, now());
        record(finished.action, finished.subject, finished.detail, processID, finished.timestamp);
    } catch (const std::exception& failure) {
        setError(failureOf(failure, Failure::Kind::other).text);
    }
}

bool AppModel::keepScanEvents(std::vector<AuditEvent> events) {
    // The cutoff is inclusive and limits only the list in memory. Emitting eventsChanged is left
    // to the caller, which the result tells whether anything was added.
    const Timestamp cutoff = retentionCutoff(now(), retentionDays_);
    bool eventsAdded = false;
    for (AuditEvent& event : events) {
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
    if (keepScanEvents(std::move(outcome.events))) {
        emit eventsChanged();
    }
    setScanning(false);
    setError(std::move(*outcome.scanFailure));
}

std::string AppModel::sourceLabel(const std::string& path) const {
    const std::string* deepest = nullptr;
    for (const std::string& source : sources_) {
        // The slash check stops "/work/app" from claiming "/work/application/.env". A path equal
        // to the source is not contained either and takes the home shortening below.
        const bool contains =
            path.size() > source.size() && path.starts_with(source) && path[source.size()] == '/';
        // The longest source wins: with "/work" and "/work/app", "/work/app/.env" becomes ".env",
        // not "app/.env".
        if (contains && (!deepest || source.size() > deepest->size())) {
            deepest = &source;
        }
    }
    if (deepest) {
        return path.substr(deepest->size() + 1);
    }
    const std::string home = QDir::homePath().toStdString() + "/";
    std::string label;
    std::size_t position = 0;
    while (true) {
        // Each occurrence of the home folder is shortened, not just a leading one: with home
        // "/home/me", "/home/me/app/.env" becomes "~/app/.env".
        const std::size_t found = path.find(home, position);
        if (found == std::string::npos) {
            label.append(path, position);
            return label;
        }
        label.append(path, position, found - position);
        label += "~/";
        position = found + home.size();
    }
}

std::vector<Observation> AppModel::related(const Observation& observation) const {
    if (!observation.valueGroup) {
        return {};
    }
    const auto group = reuseGroups_.find(*observation.valueGroup);
    return group == reuseGroups_.end() ? std::vector<Observation>{} : group->second;
}

void AppModel::show(const Observation& observation) {
    // The search is emptied and the selection set before the page changes, so the page opens with
    // both in place.
    setSearch({});
    setSelectedObservation(observation.id());
    setPage(Page::discovery);
}

} // namespace korvanta
