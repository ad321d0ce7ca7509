#pragma once

#include "scanner/ScanControl.h"
#include "scanner/ScanReport.h"
#include "scanner/SourceScanner.h"
#include "scanner/WalkTask.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvanta {

// Builds a scan's report on the scan's thread from the walk's results, taken in walk order:
// counts, notices and files. It reports progress and each file's access as they come, reports
// a file reached twice (through a link and by its name) once, and marks the value groups that
// a plaintext secret holds for the shared-value pass at the end.
class ReportBuilder {
public:
    ReportBuilder(ScanControl& control, const SourceScanner::ProgressCallback& progress,
                  const SourceScanner::AccessCallback& access);

    ReportBuilder(const ReportBuilder&) = delete;
    ReportBuilder& operator=(const ReportBuilder&) = delete;

    // One result of the walk, in walk order.
    void take(WalkEvent& event);
    void notice(std::string text);
    void rootFailed() { ++report_.rootsFailed; }
    // A file read after the scan was stopped: only its access is recorded, since the read
    // happened.
    void recordReadBeyondStop(const FileOutcome& outcome);

    // The finished report; the builder is spent.
    ScanReport finish();

private:
    // A file the scan has read: whether through a link, and where its observations stand in
    // the report.
    struct ReadFile {
        bool linked;
        bool underLinkedRoot;
        std::size_t first;
        std::size_t count;
    };

    using Clock = std::chrono::steady_clock;

    void addTally(const Tally& tally);
    void commitFile(FileOutcome& outcome);
    void accept(FileOutcome& outcome);
    bool firstReading(const FileOutcome& outcome);
    void withdraw(const ReadFile& file);
    void noteLines(const FileOutcome& outcome);
    void markSecret(std::uint32_t group);
    void recordAccess(const FileOutcome& outcome, bool succeeded, bool beyondStop = false);
    void reportProgress(Clock::time_point now = Clock::now());

    ScanControl& control_;
    const SourceScanner::ProgressCallback& progressCallback_;
    const SourceScanner::AccessCallback& accessCallback_;
    ScanReport report_;
    ScanProgress progress_;
    std::optional<Clock::time_point> lastProgress_;
    // The value group of each observation of the report, by number, for the shared-value
    // pass: none for a plaintext secret, which that pass never changes (its public-secret risk
    // was judged from its own name already), so the pass need not read its record.
    std::vector<std::uint32_t> groups_;
    // By group number: whether a plaintext secret holds the group's value.
    std::vector<bool> secretGroups_;
    std::unordered_set<std::string> notedRepositories_;
    // Every file read so far by its device and inode, and whether it was reached through a
    // link.
    std::map<std::pair<std::uint64_t, std::uint64_t>, ReadFile> readFiles_;
    bool loggingFailed_ = false;
};

} // namespace korvanta
