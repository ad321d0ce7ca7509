#pragma once

#include "scanner/ScanControl.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvanta {

// The git program a scan asks; the defaults are the production ones. Tests point it at a
// missing or hanging program.
struct GitTool {
    std::string executable = "/usr/bin/git";
    std::chrono::milliseconds timeout{10'000};
};

// What the Git check found for one file.
struct GitAnswer {
    bool tracked = false;
    // The folder holding the nearest ".git" above the file, as a prefix of the file's path;
    // nothing outside any repository. Set whether or not git could answer.
    std::optional<std::string> repository;
};

// Which files Git tracks, asked once per repository and scan.
class GitIndexes {
public:
    explicit GitIndexes(GitTool tool = {});

    // Finds the nearest enclosing ".git" below "/" and answers from that repository's list of
    // tracked paths, asking git the first time. Adds at most one notice per repository.
    GitAnswer check(const std::string& path, const ScanControl& control,
                    std::vector<std::string>& notices);
    bool isTracked(const std::string& path, const ScanControl& control,
                   std::vector<std::string>& notices) {
        return check(path, control, notices).tracked;
    }

    // How many times git was started; each repository is asked at most once.
    std::size_t gitCalls() const noexcept { return gitCalls_; }

private:
    GitTool tool_;
    std::unordered_map<std::string, std::unordered_set<std::string>> indexes_;
    std::size_t gitCalls_ = 0;
};

} // namespace korvanta
