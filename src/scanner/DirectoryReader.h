#pragma once

#include "posix/FileDescriptor.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// What a walk needs to know of one entry, taken from d_type when the file system provides it.
enum class EntryType { directory, symbolicLink, other, unknown };

struct DirectoryEntry {
    std::string_view name;
    EntryType type = EntryType::unknown;
};

// The entries of one folder of a walk: streamed from its open descriptor, or read whole at once
// so that the folder need not stay open. Reads the kernel's records itself (getdents64), which
// spares the two extra system calls per folder of opening a directory stream.
class DirectoryReader {
public:
    // Opens entry `name` of `parentFd` (AT_FDCWD with a path for a root) as a folder, never
    // following a symbolic link in its last component. An invalid descriptor on failure.
    static posix::FileDescriptor openFolder(int parentFd, const char* name,
                                            bool followLink = false);
    // Streams the entries of `folder`, which the reader takes over. Nothing on failure.
    static std::optional<DirectoryReader> stream(posix::FileDescriptor folder);
    // Reads every entry of `folderFd` at once; the descriptor stays the caller's.
    static std::optional<DirectoryReader> readWhole(int folderFd);

    DirectoryReader(DirectoryReader&&) noexcept;
    DirectoryReader& operator=(DirectoryReader&&) noexcept;
    ~DirectoryReader();

    // The next entry other than "." and ".."; nothing at the end or after a read error.
    std::optional<DirectoryEntry> next();
    bool failed() const noexcept { return failed_; }
    // The folder's descriptor while it is streamed, else -1.
    int fd() const noexcept;

    // Resolves an unknown type with fstatat, not following a symbolic link. Nothing when the
    // entry cannot be inspected.
    static std::optional<EntryType> inspect(int parentFd, const char* name);

private:
    DirectoryReader() = default;
    // Reads the next block of records from `fd`; false at the end or on an error.
    bool fill(int fd);
    // The next record of the block other than "." and ".."; nothing when the block is done.
    std::optional<DirectoryEntry> nextInBlock();
    void drain(int fd);

    // While streamed: the folder, and its records as last read.
    posix::FileDescriptor folder_;
    std::unique_ptr<char[]> block_;
    std::size_t blockAt_ = 0;
    std::size_t blockEnd_ = 0;
    // Entries read whole: a type byte, the name, a NUL terminator, repeated.
    std::string buffered_;
    std::size_t cursor_ = 0;
    bool failed_ = false;
};

} // namespace korvanta
