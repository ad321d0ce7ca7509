#include "scanner/DirectoryReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace korvanta {
namespace {

EntryType fromDirentType(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return EntryType::directory;
    case DT_LNK:
        return EntryType::symbolicLink;
    case DT_UNKNOWN:
        return EntryType::unknown;
    default:
        return EntryType::other;
    }
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

posix::FileDescriptor DirectoryReader::openFolder(int parentFd, const char* name, bool followLink) {
    const int noFollow = followLink ? 0 : O_NOFOLLOW;
    return posix::FileDescriptor(
        ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC | O_NONBLOCK));
}

std::optional<DirectoryReader> DirectoryReader::fromDir(posix::FileDescriptor folder) {
    if (!folder) {
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(folder.get());
    if (dir == nullptr) {
        return std::nullopt;
    }
    folder.release();
    DirectoryReader reader;
    reader.dir_.reset(dir);
    return reader;
}

std::optional<DirectoryReader> DirectoryReader::stream(posix::FileDescriptor folder) {
    return fromDir(std::move(folder));
}

std::optional<DirectoryReader> DirectoryReader::readWhole(int folderFd) {
    // A second descriptor for the listing, closed with it; the caller's stays open.
    auto reader = fromDir(posix::FileDescriptor(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0)));
    if (reader) {
        reader->drain();
    }
    return reader;
}

DirectoryReader::DirectoryReader(DirectoryReader&&) noexcept = default;
DirectoryReader& DirectoryReader::operator=(DirectoryReader&&) noexcept = default;
DirectoryReader::~DirectoryReader() = default;

int DirectoryReader::fd() const noexcept {
    return dir_ ? ::dirfd(dir_.get()) : -1;
}

void DirectoryReader::drain() {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir_.get());
        if (entry == nullptr) {
            failed_ = errno != 0;
            break;
        }
        if (isDotOrDotDot(entry->d_name)) {
            continue;
        }
        buffered_.push_back(static_cast<char>(entry->d_type));
        buffered_.append(entry->d_name);
        buffered_.push_back('\0');
    }
    dir_.reset();
}

std::optional<DirectoryEntry> DirectoryReader::next() {
    if (!dir_) {
        if (cursor_ >= buffered_.size()) {
            return std::nullopt;
        }
        const auto type = static_cast<unsigned char>(buffered_[cursor_]);
        const char* name = buffered_.data() + cursor_ + 1;
        const std::size_t length = std::strlen(name);
        cursor_ += length + 2;
        return DirectoryEntry{std::string_view(name, length), fromDirentType(type)};
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir_.get());
        if (entry == nullptr) {
            failed_ = errno != 0;
            return std::nullopt;
        }
        if (!isDotOrDotDot(entry->d_name)) {
            return DirectoryEntry{std::string_view(entry->d_name), fromDirentType(entry->d_type)};
        }
    }
}

std::optional<EntryType> DirectoryReader::inspect(int parentFd, const char* name) {
    struct stat status {};
    if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        return EntryType::directory;
    }
    if (S_ISLNK(status.st_mode)) {
        return EntryType::symbolicLink;
    }
    return EntryType::other;
}

} // namespace korvanta
