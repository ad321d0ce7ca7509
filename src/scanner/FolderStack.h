#pragma once

#include "posix/FileDescriptor.h"
#include "scanner/DirectoryReader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvanta {

// The folders of one walk, from its root down to the folder being read. Every folder is opened
// relative to its open parent and never through a symbolic link, so no path that another
// process could redirect is ever resolved below the root.
//
// The folders near the top stay open. Deeper ones are read whole and closed, so a walk never
// runs out of descriptors however deep the tree goes; such a folder is opened again when its
// entries are visited, through ".." from the folder just left or else name by name from the
// deepest folder still open, and only used when it is still the same folder (device and
// inode).
class FolderStack {
public:
    // Folders at or above this depth keep their descriptor open.
    static constexpr std::size_t kOpenDepth = 128;

    // `openDepth` folders from the top stay open (at least one, the top itself); walks that run
    // side by side share kOpenDepth between them.
    explicit FolderStack(std::size_t openDepth = kOpenDepth) : openDepth_(openDepth) {}

    // Opens a walk's root by its path as typed: folders on the way may be symbolic links, the
    // root itself only when `followLink` says so. False when it cannot be opened.
    bool openRoot(const char* path, std::size_t pathLength, bool followLink = false);
    // Takes over `folder`, opened by another walk relative to its own open parent, as the top
    // of this one. False when it cannot be listed.
    bool adoptRoot(posix::FileDescriptor folder, std::size_t pathLength);
    // Opens entry `name` of the deepest folder and makes it the deepest. False when it cannot
    // be opened as a folder.
    bool enter(const char* name, std::size_t pathLength);
    // Closes the deepest folder.
    void leave();

    bool empty() const noexcept { return frames_.empty(); }
    // The deepest folder's next entry; nothing when it is done or could not be read further.
    std::optional<DirectoryEntry> next() { return frames_.back().reader.next(); }
    bool failed() const noexcept { return frames_.back().reader.failed(); }
    // The length of the deepest folder's path, as the caller gave it.
    std::size_t pathLength() const noexcept { return frames_.back().pathLength; }

    // A descriptor of the deepest folder to open its entries with, valid until the next call
    // that changes the stack; -1 when that folder can no longer be reached as the same folder.
    int fd();

private:
    struct Frame {
        DirectoryReader reader;
        std::size_t pathLength;
        // Only for folders read whole: what reopening them needs.
        std::string name;
        dev_t device = 0;
        ino_t inode = 0;
    };

    posix::FileDescriptor reopen(std::size_t index) const;

    std::size_t openDepth_;
    std::vector<Frame> frames_;
    // The one open descriptor of a folder read whole: the deepest one, or the folder just left
    // as the way back up to its parent.
    posix::FileDescriptor cursor_;
    std::optional<std::size_t> cursorIndex_;
};

} // namespace korvanta
