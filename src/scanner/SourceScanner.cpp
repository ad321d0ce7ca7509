#include "scanner/SourceScanner.h"

#include "models/NameHeuristics.h"
#include "parser/EnvParser.h"
#include "records/GuardError.h"
#include "records/Utf8.h"
#include "scanner/DirectoryWalker.h"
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

// Folders deeper than this are read whole and closed, so a walk holds at most this many open
// folder descriptors.
constexpr std::size_t kMaxOpenFolders = 128;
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
std::string findingFingerprint(const std::string& findingPath, std::string_view name,
                               std::size_t k) {
    std::string text = findingPath;
    text.push_back('\0');
    text.append(name);
    text.push_back('\0');
    text.append(std::to_string(k));
    return Sha256::hexOf(text);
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
    struct Frame {
        DirectoryReader reader;
        std::size_t pathLength;
    };

    // `root` is standardised: a trailing slash would make lstat follow a symbolic link.
    void scanRoot(const std::string& root) {
        struct stat status {};
        if (::lstat(root.c_str(), &status) != 0) {
            notice("Could not inspect " + display(root) + ".");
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
        scanFile(root, lastComponent(root));
    }

    void walk(std::string path) {
        auto reader =
            DirectoryReader::open(AT_FDCWD, path.c_str(), DirectoryReader::Mode::streamed);
        if (!reader) {
            notice("Could not enumerate " + display(path) + ".");
            return;
        }
        std::vector<Frame> stack;
        stack.push_back({std::move(*reader), path.size()});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const auto entry = top.reader.next();
            if (!entry) {
                if (top.reader.failed()) {
                    path.resize(top.pathLength);
                    notice("Could not inspect " + display(path) + ". Check access.");
                }
                stack.pop_back();
                continue;
            }
            if (control_.cancelled()) {
                return;
            }
            countEntry();
            path.resize(top.pathLength);
            if (path.back() != '/') {
                path.push_back('/');
            }
            path.append(entry->name);
            visitEntry(stack, path, entry->name, entry->type);
        }
    }

    void visitEntry(std::vector<Frame>& stack, const std::string& path, std::string_view name,
                    EntryType type) {
        const int parentFd = stack.back().reader.fd();
        // Relative to the open parent when there is one; by full path below the open depth.
        const char* where =
            parentFd >= 0 ? path.c_str() + (path.size() - name.size()) : path.c_str();
        const int base = parentFd >= 0 ? parentFd : AT_FDCWD;
        if (type == EntryType::unknown) {
            const auto inspected = DirectoryReader::inspect(base, where);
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
            enterFolder(stack, path, name, base, where);
            return;
        default:
            if (includes_.matches(name)) {
                scanFile(path, name);
            }
            return;
        }
    }

    void enterFolder(std::vector<Frame>& stack, const std::string& path, std::string_view name,
                     int base, const char* where) {
        if (options_.excludedDirectoryNames.contains(std::string(name))) {
            ++report_.excludedDirectories;
            return;
        }
        if (!visitedFolders_.insert(path).second) {
            return;
        }
        const auto mode = stack.size() < kMaxOpenFolders ? DirectoryReader::Mode::streamed
                                                         : DirectoryReader::Mode::buffered;
        auto child = DirectoryReader::open(base, where, mode);
        if (!child) {
            notice("Could not inspect " + display(path) + ". Check access.");
            return;
        }
        stack.push_back({std::move(*child), path.size()});
    }

    void scanFile(const std::string& path, std::string_view name) {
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
        readFile(path, git.tracked, findingBase(path, git.repository, roots_));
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

    void readFile(const std::string& path, bool tracked, std::string base) {
        std::vector<Observation> found;
        std::size_t skipped = 0;
        EnvParser::Stream stream;
        FileContext file{path, tracked, base, findingPath(path, base), {}};
        try {
            const ReadSummary summary =
                SafeFile::lines(path, control_, [&](std::string_view line, std::size_t number) {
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
        observation.findingFingerprint = findingFingerprint(file.findingPath, verdict.name, k);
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
    const SourceFile file = SafeFile::read(observation.source);
    if (file.fingerprint != observation.fingerprint) {
        throw GuardError(GuardError::Kind::changedSource);
    }
    // The same lines a whole-text parse sees: the text ends every line with a line feed, and
    // a carriage return before it belongs to a CR LF pair.
    const std::string_view text = file.text.view();
    EnvParser::Stream stream;
    std::size_t number = 1;
    for (std::size_t start = 0; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const auto verdict = stream.judge(line);
        if (number == observation.line) {
            if (verdict.kind == EnvParser::Verdict::Kind::assignment &&
                verdict.name == observation.name) {
                return Secret::copyOf(verdict.value);
            }
            break;
        }
    }
    throw GuardError(GuardError::Kind::changedSource);
}

} // namespace korvanta
