#pragma once

#include "inventory/Observation.h"
#include "posix/FileDescriptor.h"
#include "scanner/ValueGroups.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvanta {

// Counts a walk gathers between two other results.
struct Tally {
    std::uint64_t entries = 0;
    std::uint64_t excludedFiles = 0;
    std::uint64_t excludedDirectories = 0;
    std::uint64_t symbolicLinks = 0;
    std::uint64_t rootsFailed = 0;

    bool empty() const noexcept {
        return entries == 0 && excludedFiles == 0 && excludedDirectories == 0 &&
               symbolicLinks == 0 && rootsFailed == 0;
    }
};

// What one attempt to read an admitted file produced, before it enters the report.
struct FileOutcome {
    enum class Kind {
        // Stopped before the read began: nothing to record.
        none,
        read,
        cancelled,
        refused,
    };

    std::string path;
    // The folder the file's findings are relative to.
    std::string findingBase;
    Kind kind = Kind::none;
    // Why the file was refused (a GuardError's description).
    std::string refusal;
    // The repository whose tracked paths git could not list, when the file lies in one.
    std::optional<std::string> unansweredRepository;
    std::vector<Observation> found;
    // By observation, its value group's number for the shared-value pass (kNoGroup for none),
    // and the groups that plaintext secrets of the file hold.
    std::vector<std::uint32_t> groups;
    std::vector<std::uint32_t> secretGroups;
    std::size_t skipped = 0;
    // Lines that could not be decoded, and lines too long to hold: the file was not read in
    // full.
    std::size_t invalidLines = 0;
    std::size_t overlongLines = 0;
    // Reached through a symbolic link: where it leads.
    std::string linkTarget;
    // The file's identity, so that a file reached both through a link and by its own name is
    // reported once.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool underLinkedRoot = false;
    // An excluded template, read for values in a credential's format only.
    bool templateFile = false;
};

struct WalkTask;

// One result of a walk, in walk order: counts, a notice, a file, or a folder walked as a task
// of its own whose results all come at this point.
using WalkEvent = std::variant<Tally, std::string, FileOutcome, std::unique_ptr<WalkTask>>;

// A folder and everything below it, walked by one thread. The results are taken in order by
// the scan's thread while the walk goes on; `events` and `done` are guarded by the scan's lock.
struct WalkTask {
    std::string path;
    // A root is opened by its path; any other task by the descriptor its parent opened.
    bool root = false;
    // A root that is a symbolic link the user named: followed once, to its folder.
    bool followRoot = false;
    // Below such a root: what it reaches may also be reached by its real path.
    bool underLinkedRoot = false;
    posix::FileDescriptor folder;
    std::deque<WalkEvent> events;
    bool done = false;
};

} // namespace korvanta
