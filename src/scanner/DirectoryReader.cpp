/*
 * Lists folders by decoding raw getdents64 blocks. A streamed reader owns its descriptor and walks
 * the current block, refilling it once it is used up; a reader from readWhole first drains every
 * block into one packed string and then moves a cursor through that. Whether folder_ holds a
 * descriptor decides which way next() goes. Both ways share fill and nextInBlock, and both end
 * with nothing even after a read error, so a caller has to ask failed() to tell an error from the
 * end.
 */
#include "scanner/DirectoryReader.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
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

constexpr std::size_t kBlockSize = 32 * 1024;

bool isDotOrDotDot(const char* name) {
    // The tests stop at the first mismatch, so a short name is not read past its NUL, and names
    // such as .env or ..data are kept.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

posix::FileDescriptor DirectoryReader::openFolder(int parentFd, const char* name, bool followLink) {
    // O_NOFOLLOW guards the last component only; links earlier in a path are still resolved.
    // O_DIRECTORY makes the open fail for anything that is not a folder.
    const int noFollow = followLink ? 0 : O_NOFOLLOW;
    return posix::FileDescriptor(
        ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC | O_NONBLOCK));
}

std::optional<DirectoryReader> DirectoryReader::stream(posix::FileDescriptor folder) {
    if (!folder) {
        return std::nullopt;
    }
    DirectoryReader reader;
    reader.folder_ = std::move(folder);
    reader.block_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
    return reader;
}

std::optional<DirectoryReader> DirectoryReader::readWhole(int folderFd) {
    if (folderFd < 0) {
        return std::nullopt;
    }
    // The records are read through the caller's descriptor, which is used afterwards only to
    // open entries relative to it, never to list it again.
    DirectoryReader reader;
    reader.block_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
    reader.drain(folderFd);
    reader.block_.reset();
    // After a read error the reader is still returned, with the entries gathered before it and
    // failed() set.
    return reader;
}

DirectoryReader::DirectoryReader(DirectoryReader&&) noexcept = default;
DirectoryReader& DirectoryReader::operator=(DirectoryReader&&) noexcept = default;
DirectoryReader::~DirectoryReader() = default;

int DirectoryReader::fd() const noexcept {
    return folder_.get();
}

bool DirectoryReader::fill(int fd) {
    for (;;) {
        const ssize_t count = ::getdents64(fd, block_.get(), kBlockSize);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes mean the end and a negative count an error. Either way the block becomes
        // empty, so nextInBlock cannot return stale records.
        failed_ = count < 0;
        blockAt_ = 0;
        blockEnd_ = count > 0 ? static_cast<std::size_t>(count) : 0;
        return count > 0;
    }
}

std::optional<DirectoryEntry> DirectoryReader::nextInBlock() {
    while (blockAt_ < blockEnd_) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(block_.get() + blockAt_);
        if (entry->d_reclen == 0 || entry->d_reclen > blockEnd_ - blockAt_) {
            // Not a record the kernel writes: stop rather than loop or read past the block.
            failed_ = true;
            blockAt_ = blockEnd_;
            return std::nullopt;
        }
        // Moving on before the name is tested lets the loop get past "." and "..".
        blockAt_ += entry->d_reclen;
        if (!isDotOrDotDot(entry->d_name)) {
            // The name is a view into block_, so it holds only until the next fill overwrites the
            // block.
            return DirectoryEntry{std::string_view(entry->d_name), fromDirentType(entry->d_type)};
        }
    }
    return std::nullopt;
}

void DirectoryReader::drain(int fd) {
    while (!failed_ && fill(fd)) {
        while (const auto entry = nextInBlock()) {
            buffered_.push_back(static_cast<char>(entry->type));
            buffered_.append(entry->name);
            buffered_.push_back('\0');
        }
    }
}

std::optional<DirectoryEntry> DirectoryReader::next() {
    if (!folder_) {
        if (cursor_ >= buffered_.size()) {
            return std::nullopt;
        }
        const auto type = static_cast<EntryType>(buffered_[cursor_]);
        const char* name = buffered_.data() + cursor_ + 1;
        const std::size_t length = std::strlen(name);
        // The extra 2 covers the type byte and the NUL: "src" has length 3 and takes 5 bytes.
        cursor_ += length + 2;
        return DirectoryEntry{std::string_view(name, length), type};
    }
    for (;;) {
        if (auto entry = nextInBlock()) {
            return entry;
        }
        // failed_ is tested first because fill sets it anew, and a successful read would wipe out
        // the error left by a malformed record.
        if (failed_ || !fill(folder_.get())) {
            return std::nullopt;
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
