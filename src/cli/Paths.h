#pragma once

#include <string>

namespace korvanta::cli {

// The process's current folder, or "/" when it cannot be determined.
std::string currentFolder();

// `path` made absolute against `base` lexically: "." and ".." removed, no trailing slash,
// symbolic links not resolved.
std::string absolutePath(const std::string& path, const std::string& base = currentFolder());

} // namespace korvanta::cli
