#pragma once

#include <string_view>
#include <sys/stat.h>

namespace korvanta::privateFile {

// The checks every file of the activity log passes after it is opened: a regular file of the
// current user with exactly one hard link and no permission bits for group or others.
bool isPrivateRegular(const struct stat& status) noexcept;
// fstat plus the checks above; false when fstat itself fails.
bool isPrivateRegular(int fd) noexcept;

// Writes every byte, repeating calls interrupted by a signal. False when a call fails or
// writes nothing.
bool writeAll(int fd, std::string_view bytes) noexcept;

} // namespace korvanta::privateFile
