#pragma once

#include <string>
#include <string_view>

namespace korvanta::cli {

// The process's current folder; empty when it no longer exists (removed while a shell stayed
// in it), so that a relative path made absolute against it stays relative and is refused.
std::string currentFolder();

// What a command says when it needs the current folder and it is gone.
inline constexpr std::string_view kNoCurrentFolder =
    "the current folder no longer exists; change to an existing folder or give an absolute path";

inline bool isAbsolute(const std::string& path) {
    return path.starts_with('/');
}

// `path` made absolute against `base` lexically: "." and ".." removed, no trailing slash,
// symbolic links not resolved.
std::string absolutePath(const std::string& path, const std::string& base = currentFolder());

} // namespace korvanta::cli
