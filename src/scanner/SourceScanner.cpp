#include "scanner/SourceScanner.h"

#include "inventory/NameHeuristics.h"
#include "parser/EnvParser.h"
#include "records/GuardError.h"
#include "records/Utf8.h"
#include "scanner/DirectoryWalker.h"
#include "scanner/FileRecords.h"
#include "scanner/FindingHash.h"
#include "scanner/FolderStack.h"
#include "scanner/HelperThread.h"
#include "scanner/RecordPipeline.h"
#include "scanner/SafeFile.h"
#include "scanner/ValueGroups.h"
#include "scanner/WalkTask.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <variant>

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

// A bare key block is named by its armour label: "RSA PRIVATE KEY" becomes RSA_PRIVATE_KEY.
std::string keyBlockName(std::string_view label) {
    std::string name(label);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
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

// Where the file stands below its base, byte for byte, so that the same file gives the same
// finding whichever folder it was scanned from and on whichever machine, and two folders whose
// names differ only in bytes that are not UTF-8 never share one.
std::string_view findingPath(const std::string& path, const std::string& base) {
    return std::string_view(path).substr(base == "/" ? 1 : base.size() + 1);
}

// Counts flushed as one result at most this often in a walk that runs beside the report.
constexpr std::uint64_t kTallyBatch = 1024;

// Batches of a large file's assignments waiting for its second thread at most.
constexpr std::size_t kHelperQueue = 4;

// The state of one scan: everything here lives only for the call to scan().
//
// With one thread, the scan's own thread walks, reads and reports each result as it comes.
// With more, a pool of workers walks folders and reads files side by side: a worker that meets
// a folder while another worker waits hands it over as a task of its own and leaves a place
// for it among its own results. The scan's thread takes the results in walk order, following
// those places, so the report, the access callbacks and the progress are the same whichever
// thread found what and when.
class Scan {
public:
    Scan(const ScanOptions& options, ScanControl& control,
         const SourceScanner::ProgressCallback& progress,
         const SourceScanner::AccessCallback& access, const GitTool& git)
        : options_(options), includes_(options.includedFilePatterns),
          excludes_(options.excludedFilePatterns), control_(control), progressCallback_(progress),
          accessCallback_(access), git_(git),
          threads_(options.threads == 0 ? ScanOptions::defaultThreads()
                                        : std::min(options.threads, ScanOptions::kMaxThreads)),
          openDepth_(std::max<std::size_t>(16, FolderStack::kOpenDepth / threads_)) {}

    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;
    ~Scan() { stopPool(); }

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
        stopPool();
        applySharedValuePass(report_.observations, groups_, secretGroups_);
        report_.entriesExamined = progress_.entries;
        report_.cancelled = report_.cancelled || control_.cancelled();
        report_.completedAt = std::chrono::system_clock::now();
        reportProgress();
        return std::move(report_);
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
            notice("Could not inspect " + display(root) + ": " + std::strerror(error) + ".");
            ++report_.rootsFailed;
            return;
        }
        // A root the user named is followed once when it is a symbolic link, as `find -H`
        // does; nothing below it is.
        const bool linked = S_ISLNK(status.st_mode);
        if (linked && ::stat(root.c_str(), &status) != 0) {
            notice(display(root) + ": a symbolic link whose target cannot be reached: " +
                   std::strerror(errno) + ".");
            ++report_.rootsFailed;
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
        if (threads_ == 1 || !startPool()) {
            Walk walk{*task, true};
            walkTask(walk);
            return;
        }
        {
            const std::lock_guard guard(lock_);
            submit(task.get());
        }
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
        if (!walk.direct && hungry()) {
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
            readFile(outcome, git.tracked, folderFd, entryName, links);
        }
        emit(walk, std::move(outcome));
    }

    void readFile(FileOutcome& outcome, bool tracked, int folderFd, const char* entryName,
                  SafeFile::Links links) {
        GrowthEstimate growth(folderFd, entryName);
        // A large file's records are made on a second thread while this one reads.
        std::optional<HelperThread> helper;
        if (threads_ > 1 && growth.large()) {
            helper.emplace(kHelperQueue);
        }
        std::size_t skipped = 0;
        EnvParser::Stream stream(grammarFor(lastComponent(outcome.path)));
        const FindingHash findingHash(findingPath(outcome.path, outcome.findingBase));
        if (links != SafeFile::Links::refuse) {
            outcome.linkTarget = linkTarget(folderFd, entryName);
        }
        auto file = std::make_shared<ObservedFile>(
            ObservedFile{outcome.path, {}, outcome.findingBase, outcome.linkTarget});
        RecordPipeline records(grouper_, file, tracked, helper ? &*helper : nullptr,
                               outcome.templateFile);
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
                    growth.afterLine(line, records.size(),
                                     [&records](std::size_t count) { records.reserve(count); });
                },
                links);
            stream.finish(take);
            FileRecordSet made = records.finish();
            file->fingerprint = summary.fingerprint;
            HelperThread* second = helper ? &*helper : nullptr;
            const std::vector<std::uint32_t> counts = made.keys.counts(second);
            std::vector<Observation>& found = made.found;
            inHalves(second, found.size(), [&](std::size_t begin, std::size_t end) {
                findingHash.fill(found, counts, begin, end);
            });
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
            return;
        } catch (const CancellationError&) {
            outcome.kind = FileOutcome::Kind::cancelled;
        } catch (const UnreadableFile& error) {
            outcome.kind = FileOutcome::Kind::refused;
            outcome.refusal = error.reason();
        } catch (const GuardError& error) {
            outcome.kind = FileOutcome::Kind::refused;
            outcome.refusal = error.description();
        }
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
            apply(event);
            return;
        }
        const std::lock_guard guard(lock_);
        walk.task.events.push_back(std::move(event));
        resultReady_.notify_all();
    }

    void finish(Walk& walk) {
        flushTally(walk);
        if (walk.direct) {
            mergeVisits(walk);
            return;
        }
        const std::lock_guard guard(lock_);
        mergeVisits(walk);
        walk.task.done = true;
        --outstanding_;
        resultReady_.notify_all();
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
        WalkTask* handed = task.get();
        flushTally(walk);
        const std::lock_guard guard(lock_);
        walk.task.events.push_back(std::move(task));
        submit(handed);
        resultReady_.notify_all();
    }

    bool stopping() const { return control_.cancelled() || abandoned_.load(); }

    // ---- The pool.

    // Whether a worker waits for a task that nobody has handed over yet.
    bool hungry() const {
        return idle_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed);
    }

    // Called with lock_ held.
    void submit(WalkTask* task) {
        queue_.push_back(task);
        ++queued_;
        ++outstanding_;
        workReady_.notify_one();
    }

    // False when not even one worker could be started: the scan's thread then walks alone.
    // Plain POSIX threads: starting one needs no dynamic dispatch, which a sanitizer would
    // check with a descriptor the process may have run out of.
    bool startPool() {
        workers_.reserve(threads_);
        while (workers_.size() < threads_) {
            pthread_t worker{};
            if (::pthread_create(&worker, nullptr, &Scan::runWorker, this) != 0) {
                break;
            }
            workers_.push_back(worker);
        }
        return !workers_.empty();
    }

    static void* runWorker(void* scan) {
        static_cast<Scan*>(scan)->work();
        return nullptr;
    }

    void stopPool() {
        {
            const std::lock_guard guard(lock_);
            closing_ = true;
        }
        workReady_.notify_all();
        for (const pthread_t worker : workers_) {
            ::pthread_join(worker, nullptr);
        }
        workers_.clear();
    }

    void work() {
        std::unique_lock lock(lock_);
        for (;;) {
            ++idle_;
            workReady_.wait(lock, [this] { return !queue_.empty() || closing_; });
            --idle_;
            if (queue_.empty()) {
                return;
            }
            WalkTask* task = queue_.front();
            queue_.pop_front();
            --queued_;
            lock.unlock();
            walkHanded(*task);
            lock.lock();
        }
    }

    void walkHanded(WalkTask& task) {
        try {
            Walk walk{task, false};
            walkTask(walk);
        } catch (...) {
            // Only memory running out gets here; the task ends so the scan's thread does not
            // wait for it.
            const std::lock_guard guard(lock_);
            task.events.emplace_back("Could not inspect " + display(task.path) + ".");
            task.done = true;
            --outstanding_;
            resultReady_.notify_all();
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
                std::optional<WalkEvent> event = nextResult(*open.back());
                if (!event) {
                    open.pop_back();
                    continue;
                }
                if (auto* task = std::get_if<std::unique_ptr<WalkTask>>(&*event)) {
                    open.push_back(std::move(*task));
                    continue;
                }
                auto* outcome = std::get_if<FileOutcome>(&*event);
                if (beyondStop) {
                    if (outcome) {
                        recordReadBeyondStop(*outcome);
                    }
                    continue;
                }
                if (control_.cancelled()) {
                    // The stop came while this result was awaited: a file it interrupted is
                    // reported as on one thread, and after it only reads.
                    beyondStop = outcome != nullptr;
                    if (outcome && (outcome->kind == FileOutcome::Kind::none ||
                                    outcome->kind == FileOutcome::Kind::cancelled)) {
                        apply(*event);
                    } else if (outcome) {
                        recordReadBeyondStop(*outcome);
                    }
                    continue;
                }
                apply(*event);
                // A stop from a callback, or one that came while this result was taken in.
                beyondStop = control_.cancelled();
            }
        } catch (...) {
            abandoned_ = true;
            awaitTasks();
            throw;
        }
        awaitTasks();
    }

    void recordReadBeyondStop(const FileOutcome& outcome) {
        if (outcome.kind != FileOutcome::Kind::none) {
            recordAccess(outcome, outcome.kind == FileOutcome::Kind::read, true);
        }
    }

    std::optional<WalkEvent> nextResult(WalkTask& task) {
        std::unique_lock lock(lock_);
        resultReady_.wait(lock, [&task] { return !task.events.empty() || task.done; });
        if (task.events.empty()) {
            return std::nullopt;
        }
        WalkEvent event = std::move(task.events.front());
        task.events.pop_front();
        return event;
    }

    // Waits until no worker holds a task, so that none outlives the results it writes to.
    void awaitTasks() {
        std::unique_lock lock(lock_);
        resultReady_.wait(lock, [this] { return outstanding_ == 0; });
    }

    void apply(WalkEvent& event) {
        if (auto* tally = std::get_if<Tally>(&event)) {
            addTally(*tally);
        } else if (auto* text = std::get_if<std::string>(&event)) {
            notice(std::move(*text));
        } else if (auto* outcome = std::get_if<FileOutcome>(&event)) {
            commitFile(*outcome);
        }
    }

    void addTally(const Tally& tally) {
        report_.excludedFiles += tally.excludedFiles;
        report_.excludedDirectories += tally.excludedDirectories;
        report_.symbolicLinksSkipped += tally.symbolicLinks;
        report_.rootsFailed += tally.rootsFailed;
        if (tally.entries == 0) {
            return;
        }
        progress_.entries += tally.entries;
        const auto now = Clock::now();
        if (!lastProgress_ || now - *lastProgress_ > kProgressInterval) {
            reportProgress(now);
        }
    }

    void commitFile(FileOutcome& outcome) {
        if (outcome.unansweredRepository &&
            notedRepositories_.insert(*outcome.unansweredRepository).second) {
            notice("Git tracking could not be checked for " +
                   display(*outcome.unansweredRepository) + ".");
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

    // A file the scan has read: whether through a link, and where its observations stand in
    // the report.
    struct ReadFile {
        bool linked;
        bool underLinkedRoot;
        std::size_t first;
        std::size_t count;
    };

    void accept(FileOutcome& outcome) {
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
            groups_.insert(groups_.end(), outcome.groups.begin(), outcome.groups.end());
        }
        progress_.assignments += outcome.found.size();
        if (report_.observations.empty()) {
            // The first file's observations become the report's without a copy.
            report_.observations = std::move(outcome.found);
        } else {
            report_.observations.insert(report_.observations.end(),
                                        std::make_move_iterator(outcome.found.begin()),
                                        std::make_move_iterator(outcome.found.end()));
        }
        ++report_.filesScanned;
        ++progress_.files;
        noteLines(outcome);
        recordAccess(outcome, true);
    }

    // A file reached twice in one scan, through a symbolic link and by its own name, is
    // reported once: at the link's path when the link is the file's own (a dotfile is known by
    // where it is used), else where the walk met it first. Plain hard links are files of
    // their own.
    bool firstReading(const FileOutcome& outcome) {
        // Only a walk's own link to a dotfile counts here: a file root the user named as a
        // link is one of the roots, met in their order.
        const bool linked = !outcome.linkTarget.empty() && !outcome.underLinkedRoot;
        const auto [entry, added] =
            readFiles_.try_emplace(std::make_pair(outcome.device, outcome.inode),
                                   ReadFile{linked, outcome.underLinkedRoot,
                                            report_.observations.size(), outcome.found.size()});
        if (added) {
            return true;
        }
        if (!entry->second.linked && !linked) {
            return !outcome.underLinkedRoot && !entry->second.underLinkedRoot;
        }
        if (entry->second.linked) {
            return false;
        }
        withdraw(entry->second);
        entry->second = {true, outcome.underLinkedRoot, report_.observations.size(),
                         outcome.found.size()};
        return true;
    }

    // Takes a file's observations back out of the report, for its link to report them.
    void withdraw(const ReadFile& file) {
        const auto begin = static_cast<std::ptrdiff_t>(file.first);
        const auto end = static_cast<std::ptrdiff_t>(file.first + file.count);
        report_.observations.erase(report_.observations.begin() + begin,
                                   report_.observations.begin() + end);
        groups_.erase(groups_.begin() + begin, groups_.begin() + end);
        for (auto& [identity, other] : readFiles_) {
            if (other.first > file.first) {
                other.first -= file.count;
            }
        }
        progress_.assignments -= file.count;
        --report_.filesScanned;
        --progress_.files;
    }

    void noteLines(const FileOutcome& outcome) {
        const std::string path = display(outcome.path);
        if (outcome.skipped > 0) {
            notice(path + ": " + count(outcome.skipped, "unsupported or non-literal line") + ".");
        }
        if (outcome.invalidLines > 0) {
            notice(path + ": not valid UTF-8 (" + count(outcome.invalidLines, "line") +
                   " skipped).");
        }
        if (outcome.overlongLines > 0) {
            notice(path + ": a line longer than 16 MiB (" + count(outcome.overlongLines, "line") +
                   " skipped).");
        }
        if (outcome.invalidLines > 0 || outcome.overlongLines > 0) {
            ++report_.filesNotRead;
        }
    }

    static std::string count(std::size_t number, std::string_view noun) {
        return std::to_string(number) + " " + std::string(noun) + (number == 1 ? "" : "s");
    }

    static std::string linkTarget(int folderFd, const char* entryName) {
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(folderFd, entryName, target.data(), target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return target;
    }

    void markSecret(std::uint32_t group) {
        if (group >= secretGroups_.size()) {
            secretGroups_.resize(std::max<std::size_t>(group + 1, secretGroups_.size() * 2));
        }
        secretGroups_[group] = true;
    }

    void recordAccess(const FileOutcome& outcome, bool succeeded, bool beyondStop = false) {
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

    void reportProgress(Clock::time_point now = Clock::now()) {
        lastProgress_ = now;
        if (progressCallback_) {
            progressCallback_(progress_);
        }
    }

    void notice(std::string text) { report_.notices.push_back(std::move(text)); }

    // What a walk reached, kept for the roots after it. A root's own walk reaches every path
    // once, so the sets are only read while it runs.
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
    const SourceScanner::ProgressCallback& progressCallback_;
    const SourceScanner::AccessCallback& accessCallback_;
    GitIndexes git_;
    ValueGrouper grouper_;
    // The value group of each observation of the report, by number, for the shared-value
    // pass: none for a plaintext secret, which that pass never changes (its public-secret risk
    // was judged from its own name already), so the pass need not read its record.
    std::vector<std::uint32_t> groups_;
    // By group number: whether a plaintext secret holds the group's value.
    std::vector<bool> secretGroups_;
    std::vector<std::string> roots_;
    ScanReport report_;
    ScanProgress progress_;
    std::optional<Clock::time_point> lastProgress_;
    std::unordered_set<std::string> visitedFiles_;
    std::unordered_set<std::string> visitedFolders_;
    std::unordered_set<std::string> notedRepositories_;
    // Every file read so far by its device and inode, and whether it was reached through a
    // link.
    std::map<std::pair<std::uint64_t, std::uint64_t>, ReadFile> readFiles_;
    bool recordVisits_ = false;
    bool loggingFailed_ = false;
    const unsigned threads_;
    const std::size_t openDepth_;

    // Guards the queue, every task's results and done flag, and the pending visits.
    std::mutex lock_;
    std::condition_variable workReady_;
    std::condition_variable resultReady_;
    std::deque<WalkTask*> queue_;
    std::vector<std::string> pendingFolders_;
    std::vector<std::string> pendingFiles_;
    std::size_t outstanding_ = 0;
    bool closing_ = false;
    std::atomic<int> idle_ = 0;
    std::atomic<int> queued_ = 0;
    std::atomic<bool> abandoned_ = false;
    std::vector<pthread_t> workers_;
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
