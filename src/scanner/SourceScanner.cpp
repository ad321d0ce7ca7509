#include "scanner/SourceScanner.h"

#include "parser/EnvParser.h"
#include "records/GuardError.h"
#include "records/Utf8.h"
#include "scanner/DirectoryReader.h"
#include "scanner/FileReader.h"
#include "scanner/FolderStack.h"
#include "scanner/ReportBuilder.h"
#include "scanner/SafeFile.h"
#include "scanner/ValueGroups.h"
#include "scanner/WalkPool.h"
#include "scanner/WalkTask.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>
#include <variant>

namespace korvanta {
namespace {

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

// Counts flushed as one result at most this often in a walk that runs beside the report.
constexpr std::uint64_t kTallyBatch = 1024;

// The walk of one scan: everything here lives only for the call to scan().
//
// With one thread, the scan's own thread walks, reads and reports each result as it comes.
// With more, a pool of workers walks folders and reads files side by side (WalkPool), and the
// scan's thread takes the results in walk order, so the report, the access callbacks and the
// progress are the same whichever thread found what and when. Files are read by a FileReader;
// the report is built by a ReportBuilder.
class Scan {
public:
    Scan(const ScanOptions& options, ScanControl& control,
         const SourceScanner::ProgressCallback& progress,
         const SourceScanner::AccessCallback& access, const GitTool& git)
        : options_(options), includes_(options.includedFilePatterns),
          excludes_(options.excludedFilePatterns), control_(control), git_(git),
          threads_(options.threads == 0 ? ScanOptions::defaultThreads()
                                        : std::min(options.threads, ScanOptions::kMaxThreads)),
          openDepth_(std::max<std::size_t>(16, FolderStack::kOpenDepth / threads_)),
          reader_(grouper_, control, threads_ > 1), report_(control, progress, access),
          pool_(threads_, [this](WalkTask& task) { walkHanded(task); }) {}

    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    ScanReport run(const std::vector<std::string>& roots) {
        for (const auto& root : roots) {
            roots_.push_back(standardize(root));
        }
        for (std::size_t i = 0; i < roots_.size(); ++i) {
            if (control_.cancelled()) {
                break;
            }
            // Only a later root can meet what this one reaches.
            recordVisits_ = i + 1 < roots_.size();
            scanRoot(roots_[i]);
            mergeVisits();
        }
        pool_.stop();
        return report_.finish();
    }

private:
    // One thread's walk of one task, with what it has gathered and not yet handed on.
    struct Walk {
        WalkTask& task;
        // Results go straight into the report: the walk runs on the scan's thread.
        bool direct;
        Tally tally = {};
        std::vector<std::string> folders = {};
        std::vector<std::string> files = {};
    };

    // `root` is standardised: a trailing slash would make lstat follow a symbolic link.
    void scanRoot(const std::string& root) {
        struct stat status {};
        if (::lstat(root.c_str(), &status) != 0) {
            const int error = errno;
            report_.notice("Could not inspect " + display(root) + ": " + std::strerror(error) +
                           ".");
            report_.rootFailed();
            return;
        }
        // A root the user named is followed once when it is a symbolic link, as `find -H`
        // does; nothing below it is.
        const bool linked = S_ISLNK(status.st_mode);
        if (linked && ::stat(root.c_str(), &status) != 0) {
            report_.notice(display(root) + ": a symbolic link whose target cannot be reached: " +
                           std::strerror(errno) + ".");
            report_.rootFailed();
            return;
        }
        auto task = std::make_unique<WalkTask>();
        task->path = root;
        task->root = true;
        task->followRoot = linked;
        if (S_ISDIR(status.st_mode)) {
            if (visitedFolders_.insert(root).second) {
                walkRoot(std::move(task));
            }
            return;
        }
        Walk walk{*task, true};
        scanFile(walk, root, lastComponent(root), AT_FDCWD, root.c_str(),
                 linked ? SafeFile::Links::follow : SafeFile::Links::refuse);
        finish(walk);
    }

    void walkRoot(std::unique_ptr<WalkTask> task) {
        if (threads_ == 1 || !pool_.start()) {
            Walk walk{*task, true};
            walkTask(walk);
            return;
        }
        pool_.submit(*task);
        commit(std::move(task));
    }

    // ---- Walking: on the scan's thread with one thread, else on the workers.

    void walkTask(Walk& walk) {
        FolderStack folders(openDepth_);
        std::string path = walk.task.path;
        const bool opened = walk.task.root
                                ? folders.openRoot(path.c_str(), path.size(), walk.task.followRoot)
                                : folders.adoptRoot(std::move(walk.task.folder), path.size());
        if (!opened) {
            if (walk.task.root) {
                ++walk.tally.rootsFailed;
                emit(walk, "Could not enumerate " + display(path) + ".");
            } else {
                emit(walk, "Could not inspect " + display(path) + ". Check access.");
            }
            finish(walk);
            return;
        }
        while (!folders.empty() && !stopping()) {
            const auto entry = folders.next();
            if (!entry) {
                if (folders.failed()) {
                    path.resize(folders.pathLength());
                    emit(walk, "Could not inspect " + display(path) + ". Check access.");
                }
                folders.leave();
                continue;
            }
            if (stopping()) {
                break;
            }
            countEntry(walk);
            path.resize(folders.pathLength());
            if (path.back() != '/') {
                path.push_back('/');
            }
            path.append(entry->name);
            visitEntry(walk, folders, path, entry->name, entry->type);
        }
        finish(walk);
    }

    // Every entry is opened relative to its open folder, by its name alone.
    void visitEntry(Walk& walk, FolderStack& folders, const std::string& path,
                    std::string_view name, EntryType type) {
        const int folderFd = folders.fd();
        if (folderFd < 0) {
            // The folder was moved or replaced since it was listed: the rest of it is not
            // reached.
            emit(walk, "Could not inspect " + display(path.substr(0, folders.pathLength())) +
                           ". Check access.");
            folders.leave();
            return;
        }
        const char* entryName = path.c_str() + (path.size() - name.size());
        if (type == EntryType::unknown) {
            const auto inspected = DirectoryReader::inspect(folderFd, entryName);
            if (!inspected) {
                emit(walk, "Could not inspect " + display(path) + ".");
                return;
            }
            type = *inspected;
        }
        switch (type) {
        case EntryType::symbolicLink:
            visitLink(walk, path, name, folderFd, entryName);
            return;
        case EntryType::directory:
            enterFolder(walk, folders, path, name, folderFd, entryName);
            return;
        default:
            if (includes_.matches(name)) {
                scanFile(walk, path, name, folderFd, entryName);
            }
            return;
        }
    }

    // A link with an admitted name that leads to a file is read through the link (a dotfile
    // kept in a dotfiles repository); any other link is counted and left alone. One fstatat
    // tells which, and nothing below a linked folder is ever walked.
    void visitLink(Walk& walk, const std::string& path, std::string_view name, int folderFd,
                   const char* entryName) {
        struct stat target {};
        if (!includes_.matches(name) ||
            (::fstatat(folderFd, entryName, &target, 0) == 0 && S_ISDIR(target.st_mode))) {
            ++walk.tally.symbolicLinks;
            return;
        }
        scanFile(walk, path, name, folderFd, entryName, SafeFile::Links::followOwned);
    }

    void enterFolder(Walk& walk, FolderStack& folders, const std::string& path,
                     std::string_view name, int folderFd, const char* entryName) {
        if (options_.excludedDirectoryNames.contains(std::string(name))) {
            ++walk.tally.excludedDirectories;
            return;
        }
        if (visitedFolders_.contains(path)) {
            return;
        }
        if (recordVisits_) {
            walk.folders.push_back(path);
        }
        if (!walk.direct && pool_.hungry()) {
            handOver(walk, path, DirectoryReader::openFolder(folderFd, entryName));
            return;
        }
        if (!folders.enter(entryName, path.size())) {
            emit(walk, "Could not inspect " + display(path) + ". Check access.");
        }
    }

    // `path` names the file in notices and observations; it is opened as `entryName` relative
    // to `folderFd`.
    void scanFile(Walk& walk, const std::string& path, std::string_view name, int folderFd,
                  const char* entryName, SafeFile::Links links = SafeFile::Links::refuse) {
        if (stopping()) {
            return;
        }
        std::string standard = standardize(path);
        if (visitedFiles_.contains(standard)) {
            return;
        }
        if (recordVisits_) {
            walk.files.push_back(std::move(standard));
        }
        const bool excluded = excludes_.matches(name);
        if (excluded) {
            ++walk.tally.excludedFiles;
            if (!templates_.matches(name)) {
                return;
            }
        }
        const GitAnswer git = git_.check(path, control_);
        FileOutcome outcome;
        outcome.templateFile = excluded;
        outcome.path = path;
        outcome.underLinkedRoot = walk.task.underLinkedRoot || walk.task.followRoot;
        if (!git.answered) {
            outcome.unansweredRepository = git.repository;
        }
        outcome.findingBase = findingBase(path, git.repository, roots_);
        if (!stopping()) {
            reader_.read(outcome, git.tracked, folderFd, entryName, links);
        }
        emit(walk, std::move(outcome));
    }

    void countEntry(Walk& walk) {
        ++walk.tally.entries;
        if (walk.direct || walk.tally.entries >= kTallyBatch) {
            flushTally(walk);
        }
    }

    void flushTally(Walk& walk) {
        if (!walk.tally.empty()) {
            const Tally tally = std::exchange(walk.tally, Tally{});
            deliver(walk, tally);
        }
    }

    // Hands a result on in walk order, after the counts gathered before it.
    void emit(Walk& walk, WalkEvent event) {
        flushTally(walk);
        deliver(walk, std::move(event));
    }

    void deliver(Walk& walk, WalkEvent event) {
        if (walk.direct) {
            report_.take(event);
            return;
        }
        pool_.deliver(walk.task, std::move(event));
    }

    void finish(Walk& walk) {
        flushTally(walk);
        if (walk.direct) {
            mergeVisits(walk);
            return;
        }
        pool_.finish(walk.task, [&] { mergeVisits(walk); });
    }

    // A folder opened relative to its open parent becomes a task of its own, walked by a
    // waiting worker; its results take its place among the current task's.
    void handOver(Walk& walk, const std::string& path, posix::FileDescriptor folder) {
        if (!folder) {
            emit(walk, "Could not inspect " + display(path) + ". Check access.");
            return;
        }
        auto task = std::make_unique<WalkTask>();
        task->path = path;
        task->folder = std::move(folder);
        task->underLinkedRoot = walk.task.underLinkedRoot || walk.task.followRoot;
        flushTally(walk);
        pool_.handOver(walk.task, std::move(task));
    }

    bool stopping() const { return control_.cancelled() || abandoned_.load(); }

    // A task a worker took from the pool.
    void walkHanded(WalkTask& task) {
        try {
            Walk walk{task, false};
            walkTask(walk);
        } catch (...) {
            // Only memory running out gets here; the task ends so the scan's thread does not
            // wait for it.
            pool_.abandon(task, "Could not inspect " + display(task.path) + ".");
        }
    }

    // ---- Committing: on the scan's thread.

    // Takes the results of `root` and of every task handed over below it, in walk order. After
    // a stop the workers end promptly. What they read beyond it is not the scan's, but each
    // file whose contents were read still has its access delivered, in walk order, before the
    // scan returns: the read happened.
    void commit(std::unique_ptr<WalkTask> root) {
        std::vector<std::unique_ptr<WalkTask>> open;
        open.push_back(std::move(root));
        bool beyondStop = false;
        try {
            while (!open.empty()) {
                std::optional<WalkEvent> event = pool_.next(*open.back());
                if (!event) {
                    open.pop_back();
                    continue;
                }
                if (auto* task = std::get_if<std::unique_ptr<WalkTask>>(&*event)) {
                    open.push_back(std::move(*task));
                    continue;
                }
                beyondStop = commitEvent(*event, beyondStop);
            }
        } catch (...) {
            abandoned_ = true;
            pool_.awaitTasks();
            throw;
        }
        pool_.awaitTasks();
    }

    // Takes one result in; whether the scan has stopped before the next one.
    bool commitEvent(WalkEvent& event, bool beyondStop) {
        auto* outcome = std::get_if<FileOutcome>(&event);
        if (beyondStop) {
            if (outcome) {
                report_.recordReadBeyondStop(*outcome);
            }
            return true;
        }
        if (control_.cancelled()) {
            // The stop came while this result was awaited: a file it interrupted is reported
            // as on one thread, and after it only reads.
            if (outcome && (outcome->kind == FileOutcome::Kind::none ||
                            outcome->kind == FileOutcome::Kind::cancelled)) {
                report_.take(event);
            } else if (outcome) {
                report_.recordReadBeyondStop(*outcome);
            }
            return outcome != nullptr;
        }
        report_.take(event);
        // A stop from a callback, or one that came while this result was taken in.
        return control_.cancelled();
    }

    // What a walk reached, kept for the roots after it. A root's own walk reaches every path
    // once, so the sets are only read while it runs. Called under the pool's lock by workers.
    void mergeVisits(Walk& walk) {
        for (auto& folder : walk.folders) {
            pendingFolders_.push_back(std::move(folder));
        }
        for (auto& file : walk.files) {
            pendingFiles_.push_back(std::move(file));
        }
    }

    void mergeVisits() {
        for (auto& folder : pendingFolders_) {
            visitedFolders_.insert(std::move(folder));
        }
        for (auto& file : pendingFiles_) {
            visitedFiles_.insert(std::move(file));
        }
        pendingFolders_.clear();
        pendingFiles_.clear();
    }

    const ScanOptions& options_;
    const PatternSet includes_;
    const PatternSet excludes_;
    const PatternSet templates_{ScanOptions::templatePatterns()};
    ScanControl& control_;
    GitIndexes git_;
    ValueGrouper grouper_;
    std::vector<std::string> roots_;
    std::unordered_set<std::string> visitedFiles_;
    std::unordered_set<std::string> visitedFolders_;
    // What the walks of the current root reached; guarded by the pool's lock while it runs.
    std::vector<std::string> pendingFolders_;
    std::vector<std::string> pendingFiles_;
    bool recordVisits_ = false;
    std::atomic<bool> abandoned_ = false;
    const unsigned threads_;
    const std::size_t openDepth_;
    const FileReader reader_;
    ReportBuilder report_;
    // Last, so that its workers end before anything they use goes.
    WalkPool pool_;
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
    EnvParser::Stream stream(grammarFor(lastComponent(observation.source())));
    std::optional<Secret> value;
    const auto take = [&](const EnvParser::Verdict& verdict) {
        using Kind = EnvParser::Verdict::Kind;
        if (value || verdict.line != observation.line || verdict.kind == Kind::skipped) {
            return;
        }
        const bool named = verdict.kind == Kind::keyBlock
                               ? keyBlockName(verdict.name) == observation.name
                               : verdict.name == observation.name;
        if (named) {
            value = Secret::copyOf(verdict.value);
        }
    };
    const bool linked = observation.file && !observation.file->linkTarget.empty();
    const ReadSummary summary = SafeFile::lines(
        observation.source(), control,
        [&](std::string_view line, std::size_t number) { stream.feed(line, number, take); },
        linked ? SafeFile::Links::followOwned : SafeFile::Links::refuse);
    stream.finish(take);
    if (!value || summary.fingerprint != observation.fingerprint()) {
        throw GuardError(GuardError::Kind::changedSource);
    }
    return std::move(*value);
}

} // namespace korvanta
