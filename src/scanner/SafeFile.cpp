#include "scanner/SafeFile.h"

#include "posix/FileDescriptor.h"
#include "records/GuardError.h"
#include "records/Utf8.h"
#include "scanner/Sha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace korvanta {
namespace {

constexpr std::size_t kChunkSize = 65536;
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

// Hands complete lines to the consumer: validates them, drops the carriage return before a
// line feed and the byte-order mark at the very start of the file.
class LineSplitter {
public:
    LineSplitter(const ScanControl& control, const SafeFile::LineConsumer& consume)
        : control_(control), consume_(consume) {}

    void feed(std::string_view chunk) {
        std::size_t start = 0;
        if (!pending_.text.empty()) {
            const auto* feed =
                static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
            if (feed == nullptr) {
                appendWiping(pending_.text, chunk);
                return;
            }
            const auto end = static_cast<std::size_t>(feed - chunk.data());
            appendWiping(pending_.text, chunk.substr(0, end));
            emit(pending_.text, Ending::lineFeed);
            wipe(pending_.text.data(), pending_.text.size());
            pending_.text.clear();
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
        appendWiping(pending_.text, chunk.substr(start));
    }

    void finish() {
        if (!pending_.text.empty()) {
            emit(pending_.text, Ending::endOfFile);
        }
    }

private:
    enum class Ending { lineFeed, endOfFile };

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
        if (ending == Ending::lineFeed && control_.cancelled()) {
            throw CancellationError();
        }
    }

    const ScanControl& control_;
    const SafeFile::LineConsumer& consume_;
    WipedString pending_;
    std::size_t number_ = 1;
};

} // namespace

ReadSummary SafeFile::lines(const std::string& path, const ScanControl& control,
                            const LineConsumer& consume) {
    posix::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        unsafe();
    }
    struct stat first {};
    if (::fstat(fd.get(), &first) != 0 || !S_ISREG(first.st_mode)) {
        unsafe();
    }
    Sha256 hash;
    WipedBuffer buffer(kChunkSize);
    LineSplitter splitter(control, consume);
    for (;;) {
        if (control.cancelled()) {
            throw CancellationError();
        }
        const ssize_t count = ::read(fd.get(), buffer.bytes.data(), kChunkSize);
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
        hash.update(std::string_view(buffer.bytes.data(), size));
        splitter.feed(std::string_view(buffer.bytes.data(), size));
    }
    splitter.finish();
    struct stat last {};
    if (::fstat(fd.get(), &last) != 0 || !sameStatus(first, last)) {
        throw GuardError(GuardError::Kind::changedSource);
    }
    return ReadSummary{static_cast<std::uint16_t>(first.st_mode), hash.hex()};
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
