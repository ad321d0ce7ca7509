#include "scanner/SourceScanner.h"

#include "models/NameHeuristics.h"
#include "parser/EnvParser.h"
#include "records/GuardError.h"
#include "records/Utf8.h"
#include "scanner/DirectoryWalker.h"
#include "scanner/FolderStack.h"
#include "scanner/SafeFile.h"
#include "scanner/Sha256.h"
#include "scanner/ValueGroups.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace korvanta {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string display(std::string_view path) {
    return utf8::toDisplayText(path);
}

// "." and ".." removed lexically, no trailing slash; symbolic links are not resolved.
std::string standardize(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool isInside(const std::string& path, const std::string& folder) {
    return folder == "/" ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The folder that a finding's path is written relative to: the file's repository, or else the
// first root that holds it (the folder of a root that is the file itself).
std::string findingBase(const std::string& path, const std::optional<std::string>& repository,
                        const std::vector<std::string>& roots) {
    if (repository) {
        return *repository;
    }
    for (const auto& root : roots) {
        if (path == root) {
            return folderOf(root);
        }
        if (isInside(path, root)) {
            return root;
        }
    }
    return folderOf(path);
}

// Where the file stands below its base, as text, so that the same file gives the same finding
// whichever folder it was scanned from and on whichever machine.
std::string findingPath(const std::string& path, const std::string& base) {
    return display(std::string_view(path).substr(base == "/" ? 1 : base.size() + 1));
}

// Names the k-th assignment of `name` in the file without anything of its value or line.
std::string findingFingerprint(Sha256& hash, const std::string& findingPath, std::string_view name,
                               std::size_t k) {
    static constexpr char kNul = '\0';
    hash.update(findingPath);
    hash.update(std::string_view(&kNul, 1));
    hash.update(name);
    hash.update(std::string_view(&kNul, 1));
    hash.update(std::to_string(k));
    return hash.hex();
}

// The state of one scan: everything here lives only for the call to scan().
class Scan {
public:
    Scan(const ScanOptions& options, ScanControl& control,
         const SourceScanner::ProgressCallback& progress,
         const SourceScanner::AccessCallback& access, const GitTool& git)
        : options_(options), includes_(options.includedFilePatterns),
          excludes_(options.excludedFilePatterns), control_(control), progressCallback_(progress),
          accessCallback_(access), git_(git) {}

    ScanReport run(const std::vector<std::string>& roots) {
        for (const auto& root : roots) {
            roots_.push_back(standardize(root));
        }
        for (const auto& root : roots_) {
            if (control_.cancelled()) {
                break;
            }
            scanRoot(root);
        }
        applySharedValuePass(report_.observations);
        report_.entriesExamined = progress_.entries;
        report_.cancelled = report_.cancelled || control_.cancelled();
        report_.completedAt = std::chrono::system_clock::now();
        reportProgress();
        return std::move(report_);
    }

private:
    // `root` is standardised: a trailing slash would make lstat follow a symbolic link.
    void scanRoot(const std::string& root) {
        struct stat status {};
        if (::lstat(root.c_str(), &status) != 0) {
            notice("Could not inspect " + display(root) + ".");
            ++report_.rootsFailed;
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            ++report_.symbolicLinksSkipped;
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            if (visitedFolders_.insert(root).second) {
                walk(root);
            }
            return;
        }
        scanFile(root, lastComponent(root), AT_FDCWD, root.c_str());
    }

    void walk(std::string path) {
        FolderStack folders;
        if (!folders.openRoot(path.c_str(), path.size())) {
            notice("Could not enumerate " + display(path) + ".");
            ++report_.rootsFailed;
            return;
        }
        while (!folders.empty()) {
            const auto entry = folders.next();
            if (!entry) {
                if (folders.failed()) {
                    path.resize(folders.pathLength());
                    notice("Could not inspect " + display(path) + ". Check access.");
                }
                folders.leave();
                continue;
            }
            if (control_.cancelled()) {
                return;
            }
            countEntry();
            path.resize(folders.pathLength());
            if (path.back() != '/') {
                path.push_back('/');
            }
            path.append(entry->name);
            visitEntry(folders, path, entry->name, entry->type);
        }
    }

    // Every entry is opened relative to its open folder, by its name alone.
    void visitEntry(FolderStack& folders, const std::string& path, std::string_view name,
                    EntryType type) {
        const int folderFd = folders.fd();
        if (folderFd < 0) {
            // The folder was moved or replaced since it was listed: the rest of it is not
            // reached.
            notice("Could not inspect " + display(path.substr(0, folders.pathLength())) +
                   ". Check access.");
            folders.leave();
            return;
        }
        const char* entryName = path.c_str() + (path.size() - name.size());
        if (type == EntryType::unknown) {
            const auto inspected = DirectoryReader::inspect(folderFd, entryName);
            if (!inspected) {
                notice("Could not inspect " + display(path) + ".");
                return;
            }
            type = *inspected;
        }
        switch (type) {
        case EntryType::symbolicLink:
            ++report_.symbolicLinksSkipped;
            return;
        case EntryType::directory:
            enterFolder(folders, path, name, entryName);
            return;
        default:
            if (includes_.matches(name)) {
                scanFile(path, name, folderFd, entryName);
            }
            return;
        }
    }

    void enterFolder(FolderStack& folders, const std::string& path, std::string_view name,
                     const char* entryName) {
        if (options_.excludedDirectoryNames.contains(std::string(name))) {
            ++report_.excludedDirectories;
            return;
        }
        if (!visitedFolders_.insert(path).second) {
            return;
        }
        if (!folders.enter(entryName, path.size())) {
            notice("Could not inspect " + display(path) + ". Check access.");
        }
    }

    // `path` names the file in notices and observations; it is opened as `entryName` relative
    // to `folderFd`.
    void scanFile(const std::string& path, std::string_view name, int folderFd,
                  const char* entryName) {
        if (control_.cancelled()) {
            return;
        }
        if (!visitedFiles_.insert(standardize(path)).second) {
            return;
        }
        if (excludes_.matches(name)) {
            ++report_.excludedFiles;
            return;
        }
        const GitAnswer git = git_.check(path, control_, report_.notices);
        if (control_.cancelled()) {
            return;
        }
        readFile(path, git.tracked, findingBase(path, git.repository, roots_), folderFd, entryName);
        reportProgress();
    }

    // What every observation of one file shares.
    struct FileContext {
        const std::string& path;
        bool tracked;
        std::string base;
        std::string findingPath;
        std::unordered_map<std::string, std::size_t> assignmentsByName;
    };

    void readFile(const std::string& path, bool tracked, std::string base, int folderFd,
                  const char* entryName) {
        std::vector<Observation> found;
        std::size_t skipped = 0;
        EnvParser::Stream stream;
        FileContext file{path, tracked, base, findingPath(path, base), {}};
        try {
            const ReadSummary summary = SafeFile::linesAt(
                folderFd, entryName, control_, [&](std::string_view line, std::size_t number) {
                    const auto verdict = stream.judge(line);
                    if (verdict.kind == EnvParser::Verdict::Kind::skipped) {
                        ++skipped;
                    } else if (verdict.kind == EnvParser::Verdict::Kind::assignment) {
                        found.push_back(observe(verdict, file, number));
                    }
                });
            accept(path, std::move(found), summary, skipped);
        } catch (const CancellationError&) {
            report_.cancelled = true;
            recordAccess(path, false);
            notice("Read cancelled: " + display(path) +
                   ". This file is not included in the inventory.");
        } catch (const GuardError& error) {
            notice(display(path) + ": " + error.description());
            recordAccess(path, false);
        }
    }

    Observation observe(const EnvParser::Verdict& verdict, FileContext& file, std::size_t number) {
        Observation observation{std::string(verdict.name),    file.path, number, {}, {},
                                grouper_.group(verdict.value)};
        const std::size_t k = ++file.assignmentsByName[observation.name];
        observation.findingFingerprint =
            findingFingerprint(findingHash_, file.findingPath, verdict.name, k);
        observation.findingBase = file.base;
        const bool secretLike = !verdict.value.empty() && NameHeuristics::isSecret(verdict.name);
        if (secretLike && NameHeuristics::isPublic(verdict.name)) {
            observation.risks.push_back(Risk::publicSecret);
        }
        if (secretLike) {
            observation.risks.push_back(Risk::plaintext);
        }
        if (file.tracked) {
            observation.risks.push_back(Risk::tracked);
        }
        return observation;
    }

    void accept(const std::string& path, std::vector<Observation> found, const ReadSummary& summary,
                std::size_t skipped) {
        skipped += summary.overlongLines;
        const bool shared = (summary.mode & 077) != 0;
        for (auto& observation : found) {
            observation.fingerprint = summary.fingerprint;
            if (shared) {
                observation.addRisk(Risk::permissions);
            }
        }
        progress_.assignments += found.size();
        report_.observations.insert(report_.observations.end(),
                                    std::make_move_iterator(found.begin()),
                                    std::make_move_iterator(found.end()));
        ++report_.filesScanned;
        ++progress_.files;
        if (skipped > 0) {
            notice(display(path) + ": " + std::to_string(skipped) +
                   " unsupported or non-literal lines.");
        }
        recordAccess(path, true);
    }

    void recordAccess(const std::string& path, bool succeeded) {
        report_.accesses.push_back({path, succeeded, std::chrono::system_clock::now()});
        if (!accessCallback_) {
            return;
        }
        try {
            accessCallback_(report_.accesses.back());
        } catch (...) {
            notice("Activity logging failed; scan stopped.");
            control_.cancel();
        }
    }

    void countEntry() {
        ++progress_.entries;
        const auto now = Clock::now();
        if (!lastProgress_ || now - *lastProgress_ > kProgressInterval) {
            reportProgress(now);
        }
    }

    void reportProgress(Clock::time_point now = Clock::now()) {
        lastProgress_ = now;
        if (progressCallback_) {
            progressCallback_(progress_);
        }
    }

    void notice(std::string text) { report_.notices.push_back(std::move(text)); }

    const ScanOptions& options_;
    PatternSet includes_;
    PatternSet excludes_;
    ScanControl& control_;
    const SourceScanner::ProgressCallback& progressCallback_;
    const SourceScanner::AccessCallback& accessCallback_;
    GitIndexes git_;
    ValueGrouper grouper_;
    Sha256 findingHash_;
    std::vector<std::string> roots_;
    ScanReport report_;
    ScanProgress progress_;
    std::optional<Clock::time_point> lastProgress_;
    std::unordered_set<std::string> visitedFiles_;
    std::unordered_set<std::string> visitedFolders_;
};

} // namespace

ScanReport SourceScanner::scan(const std::vector<std::string>& roots, const ScanOptions& options,
                               ScanControl& control, const ProgressCallback& progress,
                               const AccessCallback& access, const GitTool& git) {
    Scan scan(options, control, progress, access, git);
    return scan.run(roots);
}

Secret SourceScanner::importValue(const Observation& observation) {
    // The file is parsed exactly as the scan parsed it, line by line, and only the one value
    // asked for is kept; the fingerprint then proves the file is the one the scan saw.
    const ScanControl control;
    EnvParser::Stream stream;
    std::optional<Secret> value;
    const ReadSummary summary = SafeFile::lines(
        observation.source, control, [&](std::string_view line, std::size_t number) {
            const auto verdict = stream.judge(line);
            if (number == observation.line &&
                verdict.kind == EnvParser::Verdict::Kind::assignment &&
                verdict.name == observation.name) {
                value = Secret::copyOf(verdict.value);
            }
        });
    if (!value || summary.fingerprint != observation.fingerprint) {
        throw GuardError(GuardError::Kind::changedSource);
    }
    return std::move(*value);
}

} // namespace korvanta
