#pragma once

#include "scanner/ScanControl.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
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
    // False when the repository's list of tracked paths could not be had from git.
    bool answered = true;
};

// Which files Git tracks, asked once per repository and scan. Safe to share between threads:
// a thread that needs a repository another thread is asking about waits for that answer, while
// other repositories are asked at the same time, so one repository whose git never answers
// costs its own time limit only.
class GitIndexes {
public:
    explicit GitIndexes(GitTool tool = {});

    // Finds the nearest enclosing ".git" below "/" and answers from that repository's list of
    // tracked paths, asking git the first time.
    GitAnswer check(const std::string& path, const ScanControl& control);

    // Finds the nearest enclosing ".git" below "/" and answers from that repository's list of
    // tracked paths, asking git the first time. Adds at most one notice per repository.
    GitAnswer check(const std::string& path, const ScanControl& control,
                    std::vector<std::string>& notices);
    bool isTracked(const std::string& path, const ScanControl& control,
                   std::vector<std::string>& notices) {
        return check(path, control, notices).tracked;
    }

    // How many times git was started; each repository is asked at most once.
    std::size_t gitCalls() const;

private:
    // One repository's answer; `lock` guards the rest and is held while git runs.
    struct Index {
        std::mutex lock;
        bool asked = false;
        bool answered = false;
        std::unordered_set<std::string> tracked;
    };

    // The repository's entry, made on first use; entries stay put until destruction.
    Index& indexFor(const std::string& root);
    // The nearest folder above `path` that holds a ".git" entry, below "/". Each folder is
    // tested once per scan: the answer for every folder on the way up is remembered, so the
    // files of one folder, and of its neighbours, cost no second look.
    std::optional<std::string> repositoryRoot(const std::string& path);

    GitTool tool_;
    // Guards the map and the noticed repositories, never while git runs.
    std::mutex lock_;
    std::unordered_map<std::string, std::unique_ptr<Index>> indexes_;
    std::unordered_set<std::string> noticed_;
    // By folder, the repository that holds it, or nothing; guarded by `lock_`.
    std::unordered_map<std::string, std::optional<std::string>> roots_;
    std::atomic<std::size_t> gitCalls_ = 0;
};

} // namespace korvanta
