#pragma once

// The real korvanta program run as a child process, each test with activity log and settings
// folders of its own, so no test reads or writes the real home.

#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <QSettings>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvanta::clitest {

using korvanta::testing::Invocation;
using korvanta::testing::slurp;
using korvanta::testing::TempDir;

// Starts korvanta with `args` in `cwd`, its output going to files in `scratch`.
inline pid_t start(const std::vector<std::string>& args, const std::string& cwd,
                   const TempDir& scratch) {
    return korvanta::testing::startKorvanta(KORVANTA_BINARY, args, {cwd, "/dev/null", {}}, scratch);
}

inline Invocation finish(pid_t pid, const TempDir& scratch) {
    return korvanta::testing::finishKorvanta(pid, scratch);
}

inline Invocation korvanta(const std::vector<std::string>& args, const std::string& cwd) {
    TempDir scratch;
    return finish(start(args, cwd, scratch), scratch);
}

inline bool hasChildNamed(pid_t parent, const std::string& name) {
    DIR* proc = opendir("/proc");
    bool found = false;
    while (const dirent* entry = proc ? readdir(proc) : nullptr) {
        const std::string stat = slurp(std::string("/proc/") + entry->d_name + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        const auto open = stat.find('(');
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) {
            found = true;
            break;
        }
    }
    if (proc) {
        closedir(proc);
    }
    return found;
}

// Waits up to ten seconds for `parent` to start git; true when it has.
inline bool awaitGit(pid_t parent) {
    for (int i = 0; i < 1000; ++i) {
        if (hasChildNamed(parent, "git")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class KorvantaCommand : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, folder] :
             {std::pair{"XDG_STATE_HOME", &state}, std::pair{"XDG_CONFIG_HOME", &config}}) {
            const char* old = std::getenv(name);
            oldFolders_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, folder->path().c_str(), 1);
        }
    }
    void TearDown() override {
        for (const auto& [name, old] : oldFolders_) {
            old ? ::setenv(name, old->c_str(), 1) : ::unsetenv(name);
        }
    }

    // Replaces the settings file with what `write` stores, as the window's QSettings would.
    void storeSettings(const std::function<void(QSettings&)>& write) const {
        const std::string file = config / "Korvanta/Korvanta.conf";
        std::filesystem::remove(file);
        QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
        write(settings);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

    std::string logFolder() const { return state / "Korvanta"; }
    std::vector<nlohmann::json> loggedEvents() const {
        std::vector<nlohmann::json> events;
        std::istringstream lines(slurp(logFolder() + "/audit.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            events.push_back(nlohmann::json::parse(line));
        }
        return events;
    }

    TempDir tree;
    TempDir state;
    TempDir config;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> oldFolders_;
};

} // namespace korvanta::clitest
