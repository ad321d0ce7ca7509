#pragma once

#include <cstddef>
#include <dirent.h>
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

// One open folder of a walk. Folders near the top keep their descriptor open so that their
// children can be opened relative to it, without resolving the path again; below a fixed depth
// a folder is read whole and closed at once, so a walk never runs out of descriptors however
// deep the tree goes.
class DirectoryReader {
public:
    enum class Mode { streamed, buffered };

    // Opens `name` relative to `parentFd` (AT_FDCWD with an absolute path for roots) without
    // following a symbolic link. Nothing when the folder cannot be opened.
    static std::optional<DirectoryReader> open(int parentFd, const char* name, Mode mode);

    DirectoryReader(DirectoryReader&&) noexcept;
    DirectoryReader& operator=(DirectoryReader&&) noexcept;
    ~DirectoryReader();

    // The next entry other than "." and ".."; nothing at the end or after a read error.
    std::optional<DirectoryEntry> next();
    bool failed() const noexcept { return failed_; }
    // The folder's descriptor, or -1 for a buffered folder.
    int fd() const noexcept;

    // Resolves an unknown type with fstatat, not following a symbolic link. Nothing when the
    // entry cannot be inspected.
    static std::optional<EntryType> inspect(int parentFd, const char* nameOrPath);

private:
    struct DirCloser {
        void operator()(DIR* dir) const noexcept { ::closedir(dir); }
    };

    DirectoryReader() = default;
    void drain();

    std::unique_ptr<DIR, DirCloser> dir_;
    // Buffered entries: a type byte, the name, a NUL terminator, repeated.
    std::string buffered_;
    std::size_t cursor_ = 0;
    bool failed_ = false;
};

} // namespace korvanta
