/*
 * Asks the system for the working folder and tidies paths purely as text, so they need not exist.
 */
#include "cli/Paths.h"

#include <filesystem>

namespace korvanta::cli {

std::string currentFolder() {
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

std::string absolutePath(const std::string& path, const std::string& base) {
    const std::filesystem::path full =
        path.starts_with('/') ? std::filesystem::path(path) : std::filesystem::path(base) / path;
    std::string normal = full.lexically_normal().string();
    // Normalising "/a/b/.." gives "/a/", hence the trim; the size check keeps "/" itself.
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

} // namespace korvanta::cli
