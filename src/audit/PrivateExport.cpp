#include "audit/PrivateExport.h"

#include "audit/AuditError.h"
#include "audit/PrivateFile.h"
#include "posix/FileDescriptor.h"
#include "records/Uuid.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanta {
namespace {

// `error` is the errno of a system call that failed, or 0 when none did.
[[noreturn]] void writeFailed(int error = 0) {
    throw AuditError(AuditError::Kind::writeFailed, error);
}

// The temporary file until it has been renamed: dropping it closes the descriptor and unlinks
// the path, so no failure leaves a partial file behind.
class TemporaryFile {
public:
    TemporaryFile(std::string path, posix::FileDescriptor fd)
        : path_(std::move(path)), fd_(std::move(fd)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_) {
            fd_.reset();
            ::unlink(path_.c_str());
        }
    }

    int fd() const noexcept { return fd_.get(); }
    const std::string& path() const noexcept { return path_; }
    // The path now names the destination: only the descriptor is left to close.
    void renamed() noexcept { fd_.reset(); }

private:
    std::string path_;
    posix::FileDescriptor fd_;
};

std::filesystem::path temporaryPath(const std::filesystem::path& destination) {
    try {
        return destination.parent_path() / (".korvanta-export-" + Uuid::random().toString());
    } catch (const std::exception&) {
        writeFailed();
    }
}

// Makes the rename itself durable. The new content is already complete and in place, so a
// failure here is not reported: the call cannot honestly claim the destination is untouched.
void syncDirectory(const std::filesystem::path& destination) noexcept {
    const std::filesystem::path parent = destination.parent_path();
    const posix::FileDescriptor directory(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) {
        ::fsync(directory.get());
    }
}

// Whether the rename may take the destination's place: nothing there yet, a regular file, or
// a symbolic link whose own target is a regular file (the link is replaced, not its target). A
// folder, FIFO, device or socket, a link to one or to nothing, or a link to another link is
// never replaced: as root, an export to /dev/stdout (a link to /proc/self/fd/1, itself a link)
// would otherwise swap a system link for a file, even with the output sent to a file.
bool isReplaceable(const std::filesystem::path& destination) noexcept {
    struct stat status {};
    if (::lstat(destination.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISLNK(status.st_mode)) {
        return S_ISREG(status.st_mode);
    }
    char target[4096];
    const ssize_t length = ::readlink(destination.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return false;
    }
    std::filesystem::path resolved(std::string(target, static_cast<std::size_t>(length)));
    if (resolved.is_relative()) {
        resolved = destination.parent_path() / resolved;
    }
    return ::lstat(resolved.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

void PrivateExport::write(std::string_view bytes, const std::filesystem::path& destination) {
    write(destination, [bytes](const auto& put) { put(bytes); });
}

void PrivateExport::write(
    const std::filesystem::path& destination,
    const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
    if (!isReplaceable(destination)) {
        writeFailed();
    }
    removeStaleTemporaries(destination.parent_path(), std::chrono::system_clock::now());
    const std::string path = temporaryPath(destination).string();
    posix::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        writeFailed(errno);
    }
    TemporaryFile temporary(path, std::move(fd));
    produce([&temporary](std::string_view piece) {
        if (!piece.empty() && !privateFile::writeAll(temporary.fd(), piece)) {
            writeFailed(errno);
        }
    });
    if (::fsync(temporary.fd()) != 0 ||
        ::rename(temporary.path().c_str(), destination.c_str()) != 0) {
        writeFailed(errno);
    }
    temporary.renamed();
    syncDirectory(destination);
}

void PrivateExport::removeStaleTemporaries(const std::filesystem::path& folder,
                                           std::chrono::system_clock::time_point now) {
    const posix::FileDescriptor directory(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return;
    }
    // The listing gets a descriptor of its own, which closedir closes.
    posix::FileDescriptor copy(::dup(directory.get()));
    DIR* listing = copy ? ::fdopendir(copy.get()) : nullptr;
    if (listing == nullptr) {
        return;
    }
    copy.release();
    const auto limit = std::chrono::system_clock::to_time_t(now - std::chrono::hours(1));
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        struct stat status {};
        if (!name.starts_with(".korvanta-export-") ||
            ::fstatat(directory.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_uid != ::getuid() || status.st_mtime >= limit) {
            continue;
        }
        ::unlinkat(directory.get(), entry->d_name, 0);
    }
    ::closedir(listing);
}

} // namespace korvanta
