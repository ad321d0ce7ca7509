/*
 * Folds the events of a walk, one at a time, into a single report. Each event is a tally, a notice
 * or a file outcome; a file that was read is checked against those already read before its
 * observations are appended. The observations and their group numbers are kept in step, index for
 * index, because taking a file back out erases the same range from both. Group marks from
 * plaintext secrets gather until finish, which hands them to the shared-value pass and then moves
 * the report out, so it must be the last call.
 */
#include "scanner/ReportBuilder.h"

#include "records/LargeReserve.h"
#include "records/Utf8.h"
#include "scanner/ValueGroups.h"

#include <algorithm>
#include <iterator>

namespace korvanta {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string display(std::string_view path) {
    return utf8::toDisplayText(path);
}

// Adds a plain "s" unless the number is 1: 1 and "line" give "1 line", 0 gives "0 lines".
std::string count(std::size_t number, std::string_view noun) {
    return std::to_string(number) + " " + std::string(noun) + (number == 1 ? "" : "s");
}

} // namespace

// The control and both callbacks are kept by reference, so they must outlive the builder.
ReportBuilder::ReportBuilder(ScanControl& control, const SourceScanner::ProgressCallback& progress,
                             const SourceScanner::AccessCallback& access)
    : control_(control), progressCallback_(progress), accessCallback_(access) {}

// Moves text and observations out of the event, so the caller must not use its contents
// afterwards.
void ReportBuilder::take(WalkEvent& event) {
    if (auto* tally = std::get_if<Tally>(&event)) {
        addTally(*tally);
    } else if (auto* text = std::get_if<std::string>(&event)) {
        notice(std::move(*text));
    } else if (auto* outcome = std::get_if<FileOutcome>(&event)) {
        commitFile(*outcome);
    }
}

void ReportBuilder::notice(std::string text) {
    report_.notices.push_back(std::move(text));
}

void ReportBuilder::recordReadBeyondStop(const FileOutcome& outcome) {
    if (outcome.kind != FileOutcome::Kind::none) {
        recordAccess(outcome, outcome.kind == FileOutcome::Kind::read, true);
    }
}

ScanReport ReportBuilder::finish() {
    // Has to wait for the last file: a secret found late can mark a group that observations of
    // earlier files belong to.
    applySharedValuePass(report_.observations, groups_, secretGroups_);
    report_.entriesExamined = progress_.entries;
    report_.cancelled = report_.cancelled || control_.cancelled();
    report_.completedAt = std::chrono::system_clock::now();
    reportProgress();
    return std::move(report_);
}

void ReportBuilder::addTally(const Tally& tally) {
    report_.excludedFiles += tally.excludedFiles;
    report_.excludedDirectories += tally.excludedDirectories;
    report_.symbolicLinksSkipped += tally.symbolicLinks;
    report_.rootsFailed += tally.rootsFailed;
    if (tally.entries == 0) {
        return;
    }
    progress_.entries += tally.entries;
    const auto now = Clock::now();
    // The first tally with entries reports at once, since no time is stored yet. Reports made for
    // files also restart this interval.
    if (!lastProgress_ || now - *lastProgress_ > kProgressInterval) {
        reportProgress(now);
    }
}

void ReportBuilder::commitFile(FileOutcome& outcome) {
    // The insertion succeeds only once per repository, so many files of one repository give a
    // single notice. This comes before the switch, so an outcome of kind none can still raise it.
    if (outcome.unansweredRepository &&
        notedRepositories_.insert(*outcome.unansweredRepository).second) {
        notice("Git tracking could not be checked for " + display(*outcome.unansweredRepository) +
               ".");
    }
    switch (outcome.kind) {
    case FileOutcome::Kind::none:
        return;
    case FileOutcome::Kind::read:
        accept(outcome);
        break;
    case FileOutcome::Kind::cancelled:
        report_.cancelled = true;
        recordAccess(outcome, false);
        notice("Read cancelled: " + display(outcome.path) +
               ". This file is not included in the inventory.");
        break;
    case FileOutcome::Kind::refused:
        notice(display(outcome.path) + ": " + outcome.refusal + ".");
        ++report_.filesNotRead;
        recordAccess(outcome, false);
        break;
    }
    reportProgress();
}

void ReportBuilder::accept(FileOutcome& outcome) {
    // A repeated file adds no observations or counts, but its access is still recorded because it
    // was read.
    if (!firstReading(outcome)) {
        recordAccess(outcome, true);
        return;
    }
    for (const std::uint32_t group : outcome.secretGroups) {
        markSecret(group);
    }
    if (groups_.empty()) {
        groups_ = std::move(outcome.groups);
    } else {
        reserveMoreLarge(groups_, outcome.groups.size());
        groups_.insert(groups_.end(), outcome.groups.begin(), outcome.groups.end());
    }
    // Taken before the observations are moved out below, which would leave a size of zero.
    progress_.assignments += outcome.found.size();
    if (report_.observations.empty()) {
        // The first file's observations become the report's without a copy.
        report_.observations = std::move(outcome.found);
    } else {
        reserveMoreLarge(report_.observations, outcome.found.size());
        report_.observations.insert(report_.observations.end(),
                                    std::make_move_iterator(outcome.found.begin()),
                                    std::make_move_iterator(outcome.found.end()));
    }
    ++report_.filesScanned;
    ++progress_.files;
    noteLines(outcome);
    recordAccess(outcome, true);
}

// A file reached twice in one scan, through a symbolic link and by its own name, is reported
// once: at the link's path when the link is the file's own (a dotfile is known by where it is
// used), else where the walk met it first. Plain hard links are files of their own.
bool ReportBuilder::firstReading(const FileOutcome& outcome) {
    // Only a walk's own link to a dotfile counts here: a file root the user named as a link is
    // one of the roots, met in their order.
    const bool linked = !outcome.linkTarget.empty() && !outcome.underLinkedRoot;
    // The report's present size is the index where this file's first observation will land, so
    // this must run before accept appends anything.
    const auto [entry, added] =
        readFiles_.try_emplace(std::make_pair(outcome.device, outcome.inode),
                               ReadFile{linked, outcome.underLinkedRoot,
                                        report_.observations.size(), outcome.found.size()});
    if (added) {
        return true;
    }
    // Neither reading came through a walk's own link, so the two names are hard links and both are
    // reported, unless either lies under a linked root.
    if (!entry->second.linked && !linked) {
        return !outcome.underLinkedRoot && !entry->second.underLinkedRoot;
    }
    // The first link to a file keeps it; later links and its plain name are dropped.
    if (entry->second.linked) {
        return false;
    }
    withdraw(entry->second);
    // The size is read after the withdrawal. With A at 0 holding 3 observations and B at 3 holding
    // 2, withdrawing A moves B to 0, and A is entered again at 2.
    entry->second = {true, outcome.underLinkedRoot, report_.observations.size(),
                     outcome.found.size()};
    return true;
}

// Takes a file's observations back out of the report, for its link to report them.
void ReportBuilder::withdraw(const ReadFile& file) {
    const auto begin = static_cast<std::ptrdiff_t>(file.first);
    const auto end = static_cast<std::ptrdiff_t>(file.first + file.count);
    report_.observations.erase(report_.observations.begin() + begin,
                               report_.observations.begin() + end);
    groups_.erase(groups_.begin() + begin, groups_.begin() + end);
    for (auto& [identity, other] : readFiles_) {
        // The strict comparison leaves the withdrawn file's own entry alone, which matters because
        // `file` refers to that entry inside this map.
        if (other.first > file.first) {
            other.first -= file.count;
        }
    }
    progress_.assignments -= file.count;
    --report_.filesScanned;
    --progress_.files;
}

void ReportBuilder::noteLines(const FileOutcome& outcome) {
    const std::string path = display(outcome.path);
    if (outcome.skipped > 0) {
        notice(path + ": " + count(outcome.skipped, "unsupported or non-literal line") + ".");
    }
    if (outcome.invalidLines > 0) {
        notice(path + ": not valid UTF-8 (" + count(outcome.invalidLines, "line") + " skipped).");
    }
    if (outcome.overlongLines > 0) {
        notice(path + ": a line longer than 16 MiB (" + count(outcome.overlongLines, "line") +
               " skipped).");
    }
    // Adds one per file, however many lines were dropped and even if both kinds occur. Lines that
    // are merely unsupported do not count here.
    if (outcome.invalidLines > 0 || outcome.overlongLines > 0) {
        ++report_.filesNotRead;
    }
}

void ReportBuilder::markSecret(std::uint32_t group) {
    if (group >= secretGroups_.size()) {
        // At least doubles, so rising group numbers do not resize each time: from 8 entries, group
        // 8 gives 16 and group 20 gives 21. New entries start as false.
        secretGroups_.resize(std::max<std::size_t>(group + 1, secretGroups_.size() * 2));
    }
    secretGroups_[group] = true;
}

void ReportBuilder::recordAccess(const FileOutcome& outcome, bool succeeded, bool beyondStop) {
    // Stored before the callback runs, so the report keeps the access even when logging fails, and
    // goes on collecting accesses after that.
    report_.accesses.push_back({outcome.path, succeeded, std::chrono::system_clock::now(),
                                outcome.findingBase, beyondStop});
    if (!accessCallback_ || loggingFailed_) {
        return;
    }
    try {
        accessCallback_(report_.accesses.back());
    } catch (...) {
        // The log takes nothing more once an append failed.
        loggingFailed_ = true;
        notice("Activity logging failed; scan stopped.");
        control_.cancel();
    }
}

void ReportBuilder::reportProgress(Clock::time_point now) {
    lastProgress_ = now;
    if (progressCallback_) {
        progressCallback_(progress_);
    }
}

} // namespace korvanta
