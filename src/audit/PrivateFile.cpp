/*
 * Tests whether a file is private to the current user, and writes whole buffers to a descriptor.
 */
#include "audit/PrivateFile.h"

#include <cerrno>
#include <unistd.h>

namespace korvanta::privateFile {

bool isPrivateRegular(const struct stat& status) noexcept {
    return S_ISREG(status.st_mode) && status.st_uid == ::getuid() && status.st_nlink == 1 &&
           (status.st_mode & 0077) == 0;
}

bool isPrivateRegular(int fd) noexcept {
    struct stat status {};
    // Asks the descriptor, not a path, so the answer holds for the opened file even if its name is
    // reused.
    return ::fstat(fd, &status) == 0 && isPrivateRegular(status);
}

bool writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // After 4 of 10 bytes are taken, the next call gets the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace korvanta::privateFile
