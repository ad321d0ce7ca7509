#pragma once

#include <filesystem>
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
};

} // namespace korvanta
