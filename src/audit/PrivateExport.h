#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace korvanta {

// Replaces or creates a whole file so that it holds either its old content or all of the new
// bytes, never a mixture, and is readable by the current user only (mode 0600).
class PrivateExport {
public:
    PrivateExport() = delete;

    // Writes through a temporary ".korvanta-export-<UUID>" file beside the destination, which
    // is flushed and then renamed over it; a symbolic link to a regular file at the destination
    // is replaced, not followed. A destination that is a folder, FIFO, device or socket, or a
    // link to anything but a regular file, is refused before anything is created. Every
    // failure raises AuditError::Kind::writeFailed, removes the temporary file and leaves the
    // destination as it was.
    static void write(std::string_view bytes, const std::filesystem::path& destination);
    // The same, with the bytes handed over piece by piece: `produce` calls its argument with
    // each piece in order, so a large file never has to be held whole. A failure raised by
    // `produce` is passed on after the temporary file is removed.
    static void
    write(const std::filesystem::path& destination,
          const std::function<void(const std::function<void(std::string_view)>&)>& produce);

    // Removes the temporary files an interrupted write left in `folder`: those named
    // ".korvanta-export-…" that are regular files of the current user last changed more than
    // an hour before `now`. Nothing else is touched and every failure is ignored.
    static void removeStaleTemporaries(const std::filesystem::path& folder,
                                       std::chrono::system_clock::time_point now);
};

} // namespace korvanta
