/*
 * Turns one file into a FileOutcome. Lines from SafeFile go through the parser stream, whose
 * verdicts reach the record pipeline through one callback; once the file has been read to its end,
 * names are counted, finding hashes are filled in and the results are moved into the outcome.
 * Cancellation and refusal arrive as exceptions and become the outcome's kind, so an interrupted
 * read hands over no partial records.
 */
#include "scanner/FileReader.h"

#include "parser/EnvParser.h"
#include "records/GuardError.h"
#include "scanner/FileRecords.h"
#include "scanner/FindingHash.h"
#include "scanner/HelperThread.h"
#include "scanner/RecordPipeline.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <unistd.h>

namespace korvanta {
namespace {

// Batches of a large file's assignments waiting for its second thread at most.
constexpr std::size_t kHelperQueue = 4;

// Where the file stands below its base, byte for byte, so that the same file gives the same
// finding whichever folder it was scanned from and on whichever machine, and two folders whose
// names differ only in bytes that are not UTF-8 never share one.
std::string_view findingPath(const std::string& path, const std::string& base) {
    // The path must lie below the base. With base "/home/a" the path "/home/a/.env" is cut at 7 +
    // 1 and gives ".env"; the base "/" already ends in its slash, so only 1 is cut. The result is
    // a view into path.
    return std::string_view(path).substr(base == "/" ? 1 : base.size() + 1);
}

std::string linkTarget(int folderFd, const char* entryName) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folderFd, entryName, target.data(), target.size());
    // readlinkat writes no terminator and returns the length, so the buffer is cut to it; a
    // failure, such as an entry that is not a link, gives an empty target.
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return target;
}

// Moves what the records of a completely read file hold into its outcome.
void keep(FileOutcome& outcome, FileRecordSet& made, const ReadSummary& summary,
          std::size_t skipped) {
    std::vector<Observation>& found = made.found;
    // The mask covers every group and other permission bit: 0640 leaves 040 and marks all
    // observations, while 0600 leaves 0 and marks none.
    if ((summary.mode & 077) != 0) {
        for (auto& observation : found) {
            observation.addRisk(Risk::permissions);
        }
    }
    outcome.found = std::move(found);
    outcome.groups = std::move(made.groups);
    outcome.secretGroups = std::move(made.secretGroups);
    outcome.skipped = skipped;
    outcome.invalidLines = summary.invalidLines;
    outcome.overlongLines = summary.overlongLines;
    outcome.device = summary.device;
    outcome.inode = summary.inode;
    outcome.kind = FileOutcome::Kind::read;
}

} // namespace

std::string keyBlockName(std::string_view label) {
    std::string name(label);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    // A path without a slash is returned whole, and one that ends in a slash gives an empty name.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void FileReader::read(FileOutcome& outcome, bool tracked, int folderFd, const char* entryName,
                      SafeFile::Links links) const {
    GrowthEstimate growth(folderFd, entryName);
    // Declared before records, which is given a pointer to it, so that it is destroyed after
    // records.
    std::optional<HelperThread> helper;
    if (secondThreads_ && growth.large()) {
        helper.emplace(kHelperQueue);
    }
    HelperThread* second = helper ? &*helper : nullptr;
    std::size_t skipped = 0;
    EnvParser::Stream stream(grammarFor(lastComponent(outcome.path)));
    const FindingHash findingHash(findingPath(outcome.path, outcome.findingBase));
    if (links != SafeFile::Links::refuse) {
        outcome.linkTarget = linkTarget(folderFd, entryName);
    }
    auto file = std::make_shared<ObservedFile>(
        ObservedFile{outcome.path, {}, outcome.findingBase, outcome.linkTarget});
    RecordPipeline records(grouper_, file, tracked, second, outcome.templateFile);
    const auto take = [&](const EnvParser::Verdict& verdict) {
        if (verdict.kind == EnvParser::Verdict::Kind::skipped) {
            ++skipped;
        } else if (verdict.kind == EnvParser::Verdict::Kind::keyBlock) {
            records.add(keyBlockName(verdict.name), verdict.value, verdict.line);
        } else {
            records.add(verdict.name, verdict.value, verdict.line);
        }
    };
    try {
        const ReadSummary summary = SafeFile::linesAt(
            folderFd, entryName, control_,
            [&](std::string_view line, std::size_t number) {
                stream.feed(line, number, take);
                // Runs after feed, so that the count includes the assignments this line completed.
                growth.afterLine(line, records.size(),
                                 [&records](std::size_t count) { records.reserve(count); });
            },
            links);
        // Finishing the stream can still deliver verdicts through take, so it has to come before
        // records.finish().
        stream.finish(take);
        FileRecordSet made = records.finish();
        // The fingerprint is known only after the last line. Setting it through the shared pointer
        // shows it to everything that kept the same ObservedFile.
        file->fingerprint = summary.fingerprint;
        const std::vector<std::uint32_t> counts = made.keys.counts(second);
        std::vector<Observation>& found = made.found;
        // counts runs parallel to found, and each call fills only its own range from begin up to
        // end, so two halves do not write the same observation.
        inHalves(second, found.size(), [&](std::size_t begin, std::size_t end) {
            findingHash.fill(found, counts, begin, end);
        });
        keep(outcome, made, summary, skipped);
    } catch (const CancellationError&) {
        // keep has not completed when control gets here, so kind is set here instead of there.
        outcome.kind = FileOutcome::Kind::cancelled;
    } catch (const UnreadableFile& error) {
        outcome.kind = FileOutcome::Kind::refused;
        outcome.refusal = error.reason();
    } catch (const GuardError& error) {
        outcome.kind = FileOutcome::Kind::refused;
        outcome.refusal = error.description();
    }
}

} // namespace korvanta
