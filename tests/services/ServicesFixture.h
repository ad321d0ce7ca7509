#pragma once

#include "audit/AuditLog.h"
#include "records/Dates.h"
#include "services/ActivityService.h"
#include "support/TempDir.h"
#include "vault/MemoryVault.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace korvanta::testing {

// A real activity log in a private folder, a memory store and a fixed clock; the events the
// service announced and the failures that broke it are kept for the test to read.
class ServicesTest : public ::testing::Test {
protected:
    ServicesTest() { (void)activity.open(ActivityService::Storage::disk, logFolder(), 7); }

    std::filesystem::path logFolder() const { return temp / "log"; }
    std::vector<AuditAction> loggedActions() const {
        std::vector<AuditAction> actions;
        for (const AuditEvent& event : AuditLog(logFolder()).load()) {
            actions.push_back(event.action);
        }
        return actions;
    }
    // The log file becomes a symbolic link, which the log never follows: the next append fails.
    void breakLogFile() const {
        const std::filesystem::path log = logFolder() / "audit.jsonl";
        std::filesystem::rename(log, logFolder() / "moved.jsonl");
        std::filesystem::create_symlink(logFolder() / "moved.jsonl", log);
    }

    TempDir temp;
    Timestamp time = fromReferenceSeconds(800'000'000);
    std::vector<AuditEvent> announced;
    std::vector<Failure> breaks;
    ActivityService activity{[this] { return time; },
                             {[this](const AuditEvent& event) { announced.push_back(event); },
                              [this](const Failure& failure) {
                                  breaks.push_back(failure);
                              }}};
    MemoryVault store;
};

} // namespace korvanta::testing
