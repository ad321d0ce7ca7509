/*
 * Walks down and up a folder tree while holding a bounded number of descriptors. Frames near the
 * root list from an open folder; deeper ones are read whole and share a single cursor descriptor,
 * which moves as the walk does. enter() and leave() place the cursor, and fd() brings it back to
 * the deepest folder when it is elsewhere, checking device and inode on the way.
 */
#include "scanner/FolderStack.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace korvanta {
namespace {

bool isFolder(int fd, dev_t device, ino_t inode) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_dev == device &&
           status.st_ino == inode;
}

} // namespace

bool FolderStack::openRoot(const char* path, std::size_t pathLength, bool followLink) {
    return adoptRoot(DirectoryReader::openFolder(AT_FDCWD, path, followLink), pathLength);
}

bool FolderStack::adoptRoot(posix::FileDescriptor folder, std::size_t pathLength) {
    frames_.clear();
    cursor_.reset();
    cursorIndex_.reset();
    auto reader = DirectoryReader::stream(std::move(folder));
    if (!reader) {
        return false;
    }
    frames_.push_back({std::move(*reader), pathLength, {}, 0, 0});
    return true;
}

bool FolderStack::enter(const char* name, std::size_t pathLength) {
    const int parent = fd();
    if (parent < 0) {
        return false;
    }
    posix::FileDescriptor folder = DirectoryReader::openFolder(parent, name);
    if (!folder) {
        return false;
    }
    // With an openDepth_ of 2, frames 0 and 1 stay open and frame 2 is the first to be read whole.
    if (frames_.size() < openDepth_) {
        auto reader = DirectoryReader::stream(std::move(folder));
        if (!reader) {
            return false;
        }
        frames_.push_back({std::move(*reader), pathLength, {}, 0, 0});
        return true;
    }
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) {
        return false;
    }
    auto reader = DirectoryReader::readWhole(folder.get());
    if (!reader) {
        return false;
    }
    frames_.push_back({std::move(*reader), pathLength, name, status.st_dev, status.st_ino});
    // Replacing the cursor may close the descriptor that `parent` refers to, so this comes after
    // the last use of `parent`.
    cursor_ = std::move(folder);
    cursorIndex_ = frames_.size() - 1;
    return true;
}

void FolderStack::leave() {
    frames_.pop_back();
    // The folder just left stays open only as the way back up to a parent that was closed.
    const bool wayUp =
        !frames_.empty() && frames_.back().reader.fd() < 0 && cursorIndex_ == frames_.size();
    // After the pop, frames_.size() is the index of the folder just left: leaving frame 4 keeps
    // the cursor only if it was at 4 and frame 3 has no descriptor of its own.
    if (!wayUp) {
        cursor_.reset();
        cursorIndex_.reset();
    }
}

int FolderStack::fd() {
    const std::size_t top = frames_.size() - 1;
    if (const int open = frames_[top].reader.fd(); open >= 0) {
        return open;
    }
    if (cursorIndex_ != top) {
        // The old cursor must stay open until reopen() returns, which may go up from it. After a
        // failure the index is cleared, so the next call tries again.
        cursor_ = reopen(top);
        cursorIndex_ = cursor_ ? std::optional<std::size_t>(top) : std::nullopt;
    }
    return cursor_.get();
}

posix::FileDescriptor FolderStack::reopen(std::size_t index) const {
    const Frame& wanted = frames_[index];
    // The folder below may have been moved since, so its parent can be a different one; then the
    // descent by name is tried.
    if (cursorIndex_ == index + 1) {
        posix::FileDescriptor up = DirectoryReader::openFolder(cursor_.get(), "..");
        if (up && isFolder(up.get(), wanted.device, wanted.inode)) {
            return up;
        }
    }
    // The root is always open, so some ancestor is.
    std::size_t open = index;
    while (frames_[open].reader.fd() < 0) {
        --open;
    }
    posix::FileDescriptor step;
    // With frame 1 the deepest one open and index 4, this opens frames 2, 3 and 4 in turn, each
    // from the one before. All of them were read whole, so each has a name and identity to
    // compare.
    for (std::size_t i = open + 1; i <= index; ++i) {
        const int from = step ? step.get() : frames_[open].reader.fd();
        posix::FileDescriptor next = DirectoryReader::openFolder(from, frames_[i].name.c_str());
        if (!next || !isFolder(next.get(), frames_[i].device, frames_[i].inode)) {
            return {};
        }
        step = std::move(next);
    }
    return step;
}

} // namespace korvanta
