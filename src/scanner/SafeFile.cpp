#include "scanner/SafeFile.h"

#include "posix/FileDescriptor.h"
#include "records/GuardError.h"
#include "records/Utf8.h"
#include "scanner/Sha256.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace korvanta {
namespace {

constexpr std::size_t kChunkSize = 65536;
// A longer line is checked and counted but never held in memory.
constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

[[noreturn]] void unsafe() {
    throw GuardError(GuardError::Kind::unsafeFile);
}

// A byte buffer that is wiped when it goes away, whatever path the read takes.
struct WipedBuffer {
    std::vector<char> bytes;
    explicit WipedBuffer(std::size_t size) : bytes(size) {}
    ~WipedBuffer() { wipe(bytes.data(), bytes.size()); }
};

struct WipedString {
    std::string text;
    ~WipedString() { wipe(text); }
};

bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The sequence length a lead byte announces; 0 for a continuation or a byte that never starts
// one.
std::size_t announcedLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// How many bytes at the end start a sequence that the next piece has to finish (0 to 3).
std::size_t unfinishedTail(std::string_view bytes) {
    for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - k]);
        if ((byte & 0xC0) != 0x80) {
            return announcedLength(byte) > k ? k : 0;
        }
    }
    return 0;
}

// Checks a line that is too long to hold as UTF-8, piece by piece: a sequence cut between two
// pieces is carried over (at most three bytes) and checked once it is complete.
class Utf8Check {
public:
    Utf8Check() = default;
    Utf8Check(const Utf8Check&) = delete;
    Utf8Check& operator=(const Utf8Check&) = delete;
    ~Utf8Check() { wipe(carry_.data(), carry_.size()); }

    void feed(std::string_view bytes) {
        if (carried_ > 0) {
            const std::size_t length = announcedLength(static_cast<unsigned char>(carry_[0]));
            const std::size_t take = std::min(length - carried_, bytes.size());
            std::memcpy(carry_.data() + carried_, bytes.data(), take);
            carried_ += take;
            bytes.remove_prefix(take);
            if (carried_ < length) {
                return;
            }
            if (!utf8::isValid(std::string_view(carry_.data(), carried_))) {
                unsafe();
            }
            carried_ = 0;
        }
        const std::size_t tail = unfinishedTail(bytes);
        if (!utf8::isValid(bytes.substr(0, bytes.size() - tail))) {
            unsafe();
        }
        std::memcpy(carry_.data(), bytes.data() + bytes.size() - tail, tail);
        carried_ = tail;
    }

    // The line ended: a sequence still open is cut short.
    void finish() {
        if (carried_ > 0) {
            unsafe();
        }
    }

private:
    std::array<char, 4> carry_{};
    std::size_t carried_ = 0;
};

// Hands complete lines to the consumer: validates them, drops the carriage return before a
// line feed and the byte-order mark at the very start of the file. A line longer than
// kMaxLineBytes is never held: its bytes are only checked as UTF-8 as they pass, and it counts
// as a line the consumer never sees.
class LineSplitter {
public:
    LineSplitter(const ScanControl& control, const SafeFile::LineConsumer& consume)
        : control_(control), consume_(consume) {}

    void feed(std::string_view chunk) {
        std::size_t start = 0;
        if (overlong_ || !pending_.text.empty()) {
            const auto* feed =
                static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
            if (feed == nullptr) {
                hold(chunk);
                return;
            }
            const auto end = static_cast<std::size_t>(feed - chunk.data());
            hold(chunk.substr(0, end));
            endHeldLine(Ending::lineFeed);
            start = end + 1;
        }
        while (start < chunk.size()) {
            const auto* feed = static_cast<const char*>(
                std::memchr(chunk.data() + start, '\n', chunk.size() - start));
            if (feed == nullptr) {
                break;
            }
            const auto end = static_cast<std::size_t>(feed - chunk.data());
            emit(chunk.substr(start, end - start), Ending::lineFeed);
            start = end + 1;
        }
        hold(chunk.substr(start));
    }

    void finish() {
        if (overlong_ || !pending_.text.empty()) {
            endHeldLine(Ending::endOfFile);
        }
    }

    std::size_t overlongLines() const noexcept { return overlongLines_; }

private:
    enum class Ending { lineFeed, endOfFile };

    // Keeps the start of an unfinished line; past the limit, lets it pass and only checks it.
    void hold(std::string_view piece) {
        if (!overlong_ && pending_.text.size() + piece.size() <= kMaxLineBytes) {
            appendWiping(pending_.text, piece);
            return;
        }
        if (!overlong_) {
            overlong_ = true;
            check_.feed(pending_.text);
            wipe(pending_.text);
            pending_.text.shrink_to_fit();
        }
        check_.feed(piece);
    }

    void endHeldLine(Ending ending) {
        if (!overlong_) {
            emit(pending_.text, ending);
            wipe(pending_.text.data(), pending_.text.size());
            pending_.text.clear();
            return;
        }
        check_.finish();
        overlong_ = false;
        ++overlongLines_;
        ++number_;
        stopIfAsked(ending);
    }

    void emit(std::string_view line, Ending ending) {
        if (!utf8::isValid(line)) {
            unsafe();
        }
        if (ending == Ending::lineFeed && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (number_ == 1 && line.starts_with(kByteOrderMark)) {
            line.remove_prefix(kByteOrderMark.size());
        }
        consume_(line, number_++);
        stopIfAsked(ending);
    }

    void stopIfAsked(Ending ending) const {
        if (ending == Ending::lineFeed && control_.cancelled()) {
            throw CancellationError();
        }
    }

    const ScanControl& control_;
    const SafeFile::LineConsumer& consume_;
    WipedString pending_;
    Utf8Check check_;
    bool overlong_ = false;
    std::size_t overlongLines_ = 0;
    std::size_t number_ = 1;
};

posix::FileDescriptor openRegularFile(int folderFd, const char* name, struct stat& status) {
    posix::FileDescriptor fd(
        ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        unsafe();
    }
    return fd;
}

} // namespace

ReadSummary SafeFile::lines(const std::string& path, const ScanControl& control,
                            const LineConsumer& consume) {
    return linesAt(AT_FDCWD, path.c_str(), control, consume);
}

ReadSummary SafeFile::linesAt(int folderFd, const char* name, const ScanControl& control,
                              const LineConsumer& consume) {
    struct stat first {};
    const posix::FileDescriptor fd = openRegularFile(folderFd, name, first);
    Sha256 hash;
    WipedBuffer buffer(kChunkSize);
    LineSplitter splitter(control, consume);
    // Never past the size the file had when it was opened: a file that keeps growing ends with
    // the size check below instead of being read for ever.
    auto left = static_cast<std::uint64_t>(first.st_size);
    while (left > 0) {
        if (control.cancelled()) {
            throw CancellationError();
        }
        const ssize_t count =
            ::read(fd.get(), buffer.bytes.data(), std::min<std::uint64_t>(kChunkSize, left));
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            unsafe();
        }
        const auto size = static_cast<std::size_t>(count);
        left -= size;
        hash.update(std::string_view(buffer.bytes.data(), size));
        splitter.feed(std::string_view(buffer.bytes.data(), size));
    }
    if (control.cancelled()) {
        throw CancellationError();
    }
    splitter.finish();
    struct stat last {};
    if (::fstat(fd.get(), &last) != 0 || !sameStatus(first, last)) {
        throw GuardError(GuardError::Kind::changedSource);
    }
    return ReadSummary{static_cast<std::uint16_t>(first.st_mode), hash.hex(),
                       splitter.overlongLines()};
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
