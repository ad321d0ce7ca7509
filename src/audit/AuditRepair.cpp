/*
 * Parts a log's bytes into lines that can be decoded and lines that cannot, and saves bytes given
 * to it as a new, uniquely named file. The split works purely in memory and the save takes plain
 * bytes, so neither touches the log itself. Reading goes through a descriptor the caller opened
 * and still owns afterwards.
 */
#include "audit/AuditRepair.h"

#include "audit/AuditError.h"
#include "audit/AuditLines.h"
#include "audit/PrivateFile.h"
#include "posix/FileDescriptor.h"
#include "records/Utf8.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace korvanta {
namespace {

std::string readAll(int fd) {
    std::string bytes;
    char chunk[65536];
    while (const std::size_t count = readLogChunk(fd, chunk, sizeof chunk)) {
        bytes.append(chunk, count);
    }
    return bytes;
}

bool readable(std::string_view line) {
    // The length check comes first, so an overlong line is turned down without being scanned or
    // decoded.
    return line.size() <= kLongestAuditLine && utf8::isValid(line) && decodeLine(line).has_value();
}

std::string compactTime(Timestamp now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    // Whole seconds only, as in 20240305T070911Z, so two calls within one second get the same stem
    // and need the numbered suffix.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Writes the rejected lines into a new file of their own, never over an earlier one.
std::filesystem::path writeRejected(const std::filesystem::path& folder, Timestamp now,
                                    std::string_view bytes) {
    const std::string stem = "audit.rejected-" + compactTime(now);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::filesystem::path path =
            folder / (stem + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".jsonl");
        posix::FileDescriptor fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST) {
            continue;
        }
        if (!fd || !privateFile::writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
            // Saved before unlink, which may overwrite errno.
            const int error = errno;
            if (fd) {
                ::unlink(path.c_str());
            }
            throw AuditError(AuditError::Kind::writeFailed, error);
        }
        return path;
    }
    // Reached once the plain name and -2 to -999 all exist; no errno is passed.
    throw AuditError(AuditError::Kind::writeFailed);
}

} // namespace

std::string readWholeFile(int fd) {
    return readAll(fd);
}

std::filesystem::path writeRejectedLines(const std::filesystem::path& folder, Timestamp now,
                                         std::string_view bytes) {
    return writeRejected(folder, now, bytes);
}

RepairSplit splitUnreadableLines(std::string_view bytes) {
    RepairSplit split;
    for (std::size_t start = 0; start < bytes.size();) {
        // For "a\nb" the first pass takes "a\n" and tests "a"; the second finds no feed and takes
        // "b" to the end.
        const std::size_t feed = bytes.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
        const std::string_view line = bytes.substr(start, end - start);
        const std::string_view text =
            feed == std::string_view::npos ? line : line.substr(0, line.size() - 1);
        if (text.empty() || readable(text)) {
            split.kept += line;
        } else {
            split.rejected += line;
            ++split.count;
        }
        start = end;
    }
    // Only an unterminated last line that was kept gets here; the added feed stops later appended
    // text from joining it.
    if (!split.kept.empty() && split.kept.back() != '\n') {
        split.kept += '\n';
    }
    return split;
}

} // namespace korvanta
