#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvanta::testing {

// A fresh folder under $TMPDIR (or /tmp) that is removed with everything in it, even folders
// whose permissions a test took away.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const noexcept { return path_; }
    // path() + "/" + relative
    std::string operator/(std::string_view relative) const;

    // Writes a file (creating parent folders) with the given mode and returns its path.
    std::string write(std::string_view relative, std::string_view content,
                      mode_t mode = 0600) const;
    std::string mkdir(std::string_view relative, mode_t mode = 0700) const;
    std::string symlink(std::string_view target, std::string_view relative) const;

private:
    std::string path_;
};

// Runs a shell command line; returns its exit status (or -1). Fails the test on a spawn error.
int run(const std::string& command);

} // namespace korvanta::testing
