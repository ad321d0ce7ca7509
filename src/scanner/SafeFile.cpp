#include "scanner/SafeFile.h"

#include "posix/FileDescriptor.h"
#include "records/LineBreaks.h"
#include "records/Utf8.h"
#include "scanner/Sha256.h"
#include "scanner/TextDecoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace korvanta {
namespace {

constexpr std::size_t kChunkSize = 65536;
// A longer line is checked and counted but never held in memory.
constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
// A NUL byte this early in a file that is not UTF-16 marks it as binary.
constexpr std::size_t kBinaryProbe = 8192;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Pseudo-file systems whose files report size 0 whatever they hold.
constexpr long kProcMagic = 0x9fa0;
constexpr long kSysfsMagic = 0x62656572;

using Cause = UnreadableFile::Cause;

[[noreturn]] void refuse(Cause cause, std::string reason) {
    throw UnreadableFile(cause, std::move(reason));
}

[[noreturn]] void refuseWithErrno(std::string_view what, int error) {
    refuse(Cause::cannotOpen, std::string(what) + ": " + std::strerror(error));
}

// A byte buffer that is wiped when it goes away, whatever path the read takes. Nothing is
// written into it before a read fills it, and only the bytes reads have filled are wiped.
class WipedBuffer {
public:
    explicit WipedBuffer(std::size_t size)
        : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
    ~WipedBuffer() { wipe(bytes_.get(), filled_); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    char* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    void filled(std::size_t count) noexcept { filled_ = std::max(filled_, count); }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
    std::size_t filled_ = 0;
};

struct WipedString {
    std::string text;
    ~WipedString() { wipe(text); }
};

bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a file that is not a regular file is, for the notice that says why it was not read.
std::string kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return "a FIFO (named pipe)";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFDIR:
        return "a folder";
    default:
        return "not a regular file";
    }
}

// The status of what `name` names, before anything is opened: a FIFO, socket or device is
// refused here, so no driver's open runs. A symbolic link is followed only as `links` allows.
struct Inspection {
    struct stat status {};
    bool throughLink = false;
};

Inspection inspect(int folderFd, const char* name, SafeFile::Links links) {
    Inspection found;
    if (::fstatat(folderFd, name, &found.status, AT_SYMLINK_NOFOLLOW) != 0) {
        refuseWithErrno("could not be inspected", errno);
    }
    if (S_ISLNK(found.status.st_mode)) {
        if (links == SafeFile::Links::refuse) {
            refuse(Cause::symbolicLink, "a symbolic link; not followed");
        }
        if (::fstatat(folderFd, name, &found.status, 0) != 0) {
            refuseWithErrno("a symbolic link whose target cannot be reached", errno);
        }
        found.throughLink = true;
        if (S_ISDIR(found.status.st_mode)) {
            refuse(Cause::symbolicLink, "a symbolic link to a folder; not followed");
        }
        if (links == SafeFile::Links::followOwned && found.status.st_uid != ::getuid()) {
            refuse(Cause::symbolicLink,
                   "a symbolic link to a file owned by another user; not read");
        }
    }
    if (!S_ISREG(found.status.st_mode)) {
        refuse(Cause::special, (found.throughLink ? "a symbolic link to " : "") +
                                   kindOf(found.status.st_mode) + "; not read");
    }
    return found;
}

posix::FileDescriptor openRegularFile(int folderFd, const char* name, SafeFile::Links links,
                                      struct stat& status) {
    const Inspection inspected = inspect(folderFd, name, links);
    const int noFollow = inspected.throughLink ? 0 : O_NOFOLLOW;
    posix::FileDescriptor fd(
        ::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow));
    if (!fd) {
        refuseWithErrno("could not be opened", errno);
    }
    if (::fstat(fd.get(), &status) != 0) {
        refuseWithErrno("could not be inspected", errno);
    }
    // Something else now stands under the name: it is not the file that was inspected.
    if (!S_ISREG(status.st_mode) || !sameFile(status, inspected.status)) {
        refuse(Cause::changed, "changed while it was read; not read");
    }
    if (status.st_size == 0) {
        struct statfs system {};
        if (::fstatfs(fd.get(), &system) == 0 &&
            (system.f_type == kProcMagic || system.f_type == kSysfsMagic)) {
            refuse(Cause::noSize, "reports no size (a kernel pseudo-file); not read");
        }
    }
    return fd;
}

// Hands complete lines to the consumer: drops the line break (LF, CR LF or a lone CR) and the
// byte-order mark at the very start of the file. A line that is not valid UTF-8 is counted and
// never passed on. A line longer than kMaxLineBytes is never held: it only counts.
class LineSplitter {
public:
    LineSplitter(const ScanControl& control, const SafeFile::LineConsumer& consume)
        : control_(control), consume_(consume) {}

    void feed(std::string_view chunk) {
        std::size_t start = 0;
        if (skipLineFeed_ && !chunk.empty()) {
            skipLineFeed_ = false;
            start = chunk.front() == '\n' ? 1 : 0;
        }
        // Most files hold no carriage return at all: one look at the chunk spares the second
        // search per line.
        const bool carriages = start < chunk.size() && std::memchr(chunk.data() + start, '\r',
                                                                   chunk.size() - start) != nullptr;
        while (start < chunk.size()) {
            const std::size_t end =
                carriages ? lines::nextBreak(chunk, start) : chunk.find('\n', start);
            if (end == std::string_view::npos) {
                hold(chunk.substr(start));
                return;
            }
            const std::string_view piece = chunk.substr(start, end - start);
            if (overlong_ || !pending_.text.empty()) {
                hold(piece);
                endHeldLine(true);
            } else {
                emit(piece, true);
            }
            const std::size_t length = lines::breakLength(chunk, end);
            skipLineFeed_ = chunk[end] == '\r' && end + 1 == chunk.size();
            start = end + length;
        }
    }

    void finish() {
        if (overlong_ || !pending_.text.empty()) {
            endHeldLine(false);
        }
    }

    std::size_t overlongLines() const noexcept { return overlongLines_; }
    std::size_t invalidLines() const noexcept { return invalidLines_; }

private:
    // Keeps the start of an unfinished line; past the limit, lets it pass.
    void hold(std::string_view piece) {
        if (!overlong_ && pending_.text.size() + piece.size() <= kMaxLineBytes) {
            appendWiping(pending_.text, piece);
            return;
        }
        if (!overlong_) {
            overlong_ = true;
            wipe(pending_.text);
            pending_.text.shrink_to_fit();
        }
    }

    void endHeldLine(bool broken) {
        if (!overlong_) {
            emit(pending_.text, broken);
            wipe(pending_.text.data(), pending_.text.size());
            pending_.text.clear();
            return;
        }
        overlong_ = false;
        ++overlongLines_;
        ++number_;
        stopIfAsked(broken);
    }

    void emit(std::string_view line, bool broken) {
        if (number_ == 1 && line.starts_with(kByteOrderMark)) {
            line.remove_prefix(kByteOrderMark.size());
        }
        if (utf8::isValid(line)) {
            consume_(line, number_);
        } else {
            ++invalidLines_;
        }
        ++number_;
        stopIfAsked(broken);
    }

    void stopIfAsked(bool broken) const {
        if (broken && control_.cancelled()) {
            throw CancellationError();
        }
    }

    const ScanControl& control_;
    const SafeFile::LineConsumer& consume_;
    WipedString pending_;
    bool overlong_ = false;
    bool skipLineFeed_ = false;
    std::size_t overlongLines_ = 0;
    std::size_t invalidLines_ = 0;
    std::size_t number_ = 1;
};

// What the first chunk says about the whole file.
enum class Encoding { utf8, utf16LittleEndian, utf16BigEndian };

Encoding encodingOf(std::string_view first) {
    if (first.starts_with("\xFF\xFE")) {
        return Encoding::utf16LittleEndian;
    }
    if (first.starts_with("\xFE\xFF")) {
        return Encoding::utf16BigEndian;
    }
    if (std::memchr(first.data(), '\0', std::min(first.size(), kBinaryProbe)) != nullptr) {
        refuse(Cause::binary, "a binary file (NUL bytes in its first 8 KiB); not read");
    }
    return Encoding::utf8;
}

} // namespace

UnreadableFile::UnreadableFile(Cause cause, std::string reason)
    : GuardError(cause == Cause::changed ? GuardError::Kind::changedSource
                                         : GuardError::Kind::unsafeFile),
      cause_(cause), reason_(std::move(reason)) {}

ReadSummary SafeFile::lines(const std::string& path, const ScanControl& control,
                            const LineConsumer& consume, Links links) {
    return linesAt(AT_FDCWD, path.c_str(), control, consume, links);
}

ReadSummary SafeFile::linesAt(int folderFd, const char* name, const ScanControl& control,
                              const LineConsumer& consume, Links links) {
    struct stat first {};
    const posix::FileDescriptor fd = openRegularFile(folderFd, name, links, first);
    Sha256 hash;
    // A small file, as most are, takes a buffer of its own size.
    WipedBuffer buffer(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(static_cast<std::uint64_t>(first.st_size), 1, kChunkSize)));
    LineSplitter splitter(control, consume);
    std::optional<Utf16Decoder> utf16;
    WipedString decoded;
    bool firstChunk = true;
    // Never past the size the file had when it was opened: a file that keeps growing ends with
    // the size check below instead of being read for ever.
    auto left = static_cast<std::uint64_t>(first.st_size);
    while (left > 0) {
        if (control.cancelled()) {
            throw CancellationError();
        }
        const ssize_t count =
            ::read(fd.get(), buffer.data(), std::min<std::uint64_t>(buffer.size(), left));
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            refuseWithErrno("could not be read", errno);
        }
        const auto size = static_cast<std::size_t>(count);
        buffer.filled(size);
        left -= size;
        std::string_view chunk(buffer.data(), size);
        hash.update(chunk);
        if (firstChunk) {
            firstChunk = false;
            const Encoding encoding = encodingOf(chunk);
            if (encoding != Encoding::utf8) {
                utf16.emplace(encoding == Encoding::utf16BigEndian);
                chunk.remove_prefix(2);
            }
        }
        if (utf16) {
            utf16->decode(chunk, decoded.text);
            splitter.feed(decoded.text);
            wipe(decoded.text.data(), decoded.text.size());
            decoded.text.clear();
        } else {
            splitter.feed(chunk);
        }
    }
    if (control.cancelled()) {
        throw CancellationError();
    }
    if (utf16 && utf16->finish(decoded.text)) {
        splitter.feed(decoded.text);
    }
    splitter.finish();
    struct stat last {};
    if (::fstat(fd.get(), &last) != 0 || !sameStatus(first, last)) {
        refuse(Cause::changed, "changed while it was read; not read");
    }
    ReadSummary summary;
    summary.mode = static_cast<std::uint16_t>(first.st_mode);
    summary.fingerprint = hash.hex();
    summary.overlongLines = splitter.overlongLines();
    summary.invalidLines = splitter.invalidLines();
    summary.device = static_cast<std::uint64_t>(first.st_dev);
    summary.inode = static_cast<std::uint64_t>(first.st_ino);
    return summary;
}

SourceFile SafeFile::read(const std::string& path) {
    const ScanControl control;
    SourceFile file;
    std::string& text = file.text.buffer();
    const ReadSummary summary = lines(path, control, [&text](std::string_view line, std::size_t) {
        appendWiping(text, line);
        appendWiping(text, "\n");
    });
    file.mode = summary.mode;
    file.fingerprint = summary.fingerprint;
    return file;
}

} // namespace korvanta
