#include "audit/AuditLog.h"

#include "audit/AuditError.h"
#include "audit/PrivateExport.h"
#include "audit/PrivateFile.h"
#include "posix/FileDescriptor.h"
#include "records/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvanta {
namespace {

[[noreturn]] void fail(AuditError::Kind kind) {
    throw AuditError(kind);
}

// An exclusive flock held for the lifetime of the object. The descriptor stays owned by the
// caller; the lock is released before it is closed.
class ExclusiveLock {
public:
    explicit ExclusiveLock(int fd) : fd_(fd) {
        int result = 0;
        do {
            result = ::flock(fd_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            fail(AuditError::Kind::writeFailed);
        }
    }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    ~ExclusiveLock() { ::flock(fd_, LOCK_UN); }

private:
    int fd_;
};

// Creates the directory and its missing parents, each with mode 0700; existing ones are left
// alone.
void createDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (part.empty() || part == "/" || part == "." || part == "..") {
            continue;
        }
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(),
                                    "Could not create the activity log folder");
        }
    }
}

posix::FileDescriptor openChecked(const std::filesystem::path& path, int flags) {
    posix::FileDescriptor fd(::open(path.c_str(), flags, 0600));
    if (!fd || !privateFile::isPrivateRegular(fd.get())) {
        fail(AuditError::Kind::unsafeStorage);
    }
    return fd;
}

std::string readAll(int fd) {
    std::string bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "Could not read the activity log");
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

// Whether the file's last byte is a line feed. An unreadable last byte counts as not one: an
// extra line feed before the next line only adds a blank line, which every load accepts.
bool endsWithLineFeed(int fd, off_t size) noexcept {
    char last = 0;
    return ::pread(fd, &last, 1, size - 1) == 1 && last == '\n';
}

// Cuts off whatever a failed append left behind, so that a half-written line never makes the
// whole log unreadable. Nothing more can be done when this fails too.
void restoreSize(int fd, off_t size) noexcept {
    int result = 0;
    do {
        result = ::ftruncate(fd, size);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        ::fsync(fd);
    }
}

std::vector<AuditEvent> decodeAll(std::string_view text) {
    if (!utf8::isValid(text)) {
        fail(AuditError::Kind::unreadable);
    }
    std::vector<AuditEvent> events;
    events.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        auto event = decodeLine(line);
        if (!event) {
            fail(AuditError::Kind::unreadable);
        }
        events.push_back(std::move(*event));
    }
    return events;
}

} // namespace

AuditLog::AuditLog(std::optional<std::filesystem::path> directory) {
    if (!directory) {
        return;
    }
    createDirectories(*directory);
    struct stat status {};
    if (::lstat(directory->c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & 0077) != 0) {
        fail(AuditError::Kind::unsafeStorage);
    }
    file_ = *directory / "audit.jsonl";
    lockFile_ = *directory / ".audit.lock";
}

template <typename Step>
auto AuditLog::withStorageLock(Step&& step) {
    const std::lock_guard guard(mutex_);
    if (!lockFile_) {
        return step();
    }
    const auto lockFile =
        openChecked(*lockFile_, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC);
    const ExclusiveLock lock(lockFile.get());
    return step();
}

std::vector<AuditEvent> AuditLog::load() {
    return withStorageLock([this] { return readEvents(); });
}

void AuditLog::append(const AuditEvent& event) {
    withStorageLock([&] { appendLocked(event); });
}

std::size_t AuditLog::prune(Timestamp olderThan) {
    return withStorageLock([&] {
        std::vector<AuditEvent> events = readEvents();
        const std::size_t before = events.size();
        std::erase_if(events, [&](const AuditEvent& event) { return event.timestamp < olderThan; });
        const std::size_t removed = before - events.size();
        if (removed == 0) {
            return removed;
        }
        if (!file_) {
            memory_ = std::move(events);
            return removed;
        }
        std::size_t size = 0;
        for (const AuditEvent& event : events) {
            size += lineSizeHint(event);
        }
        std::string bytes;
        bytes.reserve(size);
        for (const AuditEvent& event : events) {
            appendLine(bytes, event);
        }
        PrivateExport::write(bytes, *file_);
        return removed;
    });
}

std::vector<AuditEvent> AuditLog::readEvents() const {
    if (!file_) {
        return memory_;
    }
    posix::FileDescriptor fd(
        ::open(file_->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        return {};
    }
    if (!fd || !privateFile::isPrivateRegular(fd.get())) {
        fail(AuditError::Kind::unsafeStorage);
    }
    return decodeAll(readAll(fd.get()));
}

void AuditLog::appendLocked(const AuditEvent& event) {
    if (!file_) {
        memory_.push_back(event);
        return;
    }
    std::string line = encodeLine(event);
    // Opened for reading too, to see whether the last line still lacks its line feed.
    posix::FileDescriptor fd(::open(
        file_->c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        fail(AuditError::Kind::unsafeStorage);
    }
    const ExclusiveLock lock(fd.get());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !privateFile::isPrivateRegular(status)) {
        fail(AuditError::Kind::unsafeStorage);
    }
    // Without its line feed the last line would run into this one and both would be lost.
    if (status.st_size > 0 && !endsWithLineFeed(fd.get(), status.st_size)) {
        line.insert(line.begin(), '\n');
    }
    if (!privateFile::writeAll(fd.get(), line) || ::fsync(fd.get()) != 0) {
        restoreSize(fd.get(), status.st_size);
        fail(AuditError::Kind::writeFailed);
    }
}

std::filesystem::path defaultAuditDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::filesystem::path(state) / "Korvanta";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "Korvanta";
    }
    throw std::runtime_error(
        "The activity log folder is unknown: neither XDG_STATE_HOME nor HOME is an absolute "
        "path.");
}

} // namespace korvanta
