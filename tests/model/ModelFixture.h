#pragma once

#include "auth/Authenticator.h"
#include "model/AppModel.h"
#include "support/TempDir.h"
#include "vault/MemoryVault.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvanta::testing {

// Answers the open panel with whatever the test put in `answer` (nothing means cancelled).
class ScriptedPanel final : public SourcePanel {
public:
    std::optional<std::vector<std::string>> answer;
    int calls = 0;
    std::string title;
    std::string message;

    std::optional<std::vector<std::string>> chooseSources(std::string_view panelTitle,
                                                          std::string_view panelMessage) override {
        ++calls;
        title = panelTitle;
        message = panelMessage;
        return answer;
    }
};

// Answers the save panel with `answer` (nothing means cancelled).
class ScriptedExportPanel final : public ExportPanel {
public:
    std::optional<std::filesystem::path> answer;
    int calls = 0;
    std::string fileName;
    std::string message;

    std::optional<std::filesystem::path> chooseDestination(std::string_view proposed,
                                                           std::string_view panelMessage) override {
        ++calls;
        fileName = proposed;
        message = panelMessage;
        return answer;
    }
};

// The person at the password prompt, who cannot sit in front of a test: types `answer`, or
// cancels when it holds nothing. Called on the authentication's worker thread.
class ScriptedConversation final : public auth::Conversation {
public:
    std::optional<std::string> answer = std::string(kPassword);
    std::string reason;

    static constexpr std::string_view kPassword = "correct horse";

    void begin(std::string_view text) override { reason = text; }
    std::optional<Secret> promptHidden(std::string_view) override {
        if (!answer) {
            return std::nullopt;
        }
        return Secret::copyOf(*answer);
    }
    std::optional<std::string> promptVisible(std::string_view) override { return answer; }
    void showInfo(std::string_view) override {}
    void showError(std::string_view) override {}
};

// Grants access for the one right password, as the system's stack would, and counts prompts.
class ScriptedAuthenticator final : public auth::Authenticator {
public:
    std::atomic<int> calls = 0;

    auth::AuthenticationResult authenticate(std::string_view reason,
                                            auth::Conversation& conversation) override {
        ++calls;
        conversation.begin(reason);
        const std::optional<Secret> typed = conversation.promptHidden("Password: ");
        if (!typed) {
            return auth::AuthenticationResult::failure(
                {auth::AuthenticationError::Kind::cancelled,
                 std::string(auth::AuthenticationError::kCancelledDescription)});
        }
        if (typed->view() != ScriptedConversation::kPassword) {
            return auth::AuthenticationResult::failure(
                {auth::AuthenticationError::Kind::refused, "Authentication failure"});
        }
        return auth::AuthenticationResult::success();
    }
};

// Makes a scan stop itself at its first file: the observer waits until the test hands over the
// running scan's control (`control = model->scanControl().get()`), then cancels it.
struct StopAtFirstFile {
    std::atomic<ScanControl*> control = nullptr;

    void attach(AppEnvironment& environment) {
        environment.scanAccessObserver = [this](const SourceAccess&) {
            ScanControl* running = nullptr;
            while ((running = control.load()) == nullptr) {
                std::this_thread::yield();
            }
            running->cancel();
        };
    }
};

// Runs the event loop until `done` holds; false when a minute passes first.
template <typename Predicate>
bool waitUntil(Predicate done) {
    QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Whether two event lists are the same events. The log keeps times as seconds in a double, so
// a loaded event's time may differ from the recorded one by a fraction of a microsecond.
inline bool sameEvents(const std::vector<AuditEvent>& left, const std::vector<AuditEvent>& right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        const AuditEvent& a = left[index];
        const AuditEvent& b = right[index];
        const auto apart =
            a.timestamp > b.timestamp ? a.timestamp - b.timestamp : b.timestamp - a.timestamp;
        if (a.id != b.id || a.action != b.action || a.subject != b.subject ||
            a.detail != b.detail || a.processID != b.processID ||
            apart > std::chrono::microseconds(1)) {
            return false;
        }
    }
    return true;
}

// Every test gets its own state and configuration folders, a memory vault and a clock it can
// move.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        stateHome = temp.mkdir("state");
        configHome = temp.mkdir("config");
        ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        // QSettings reads XDG_CONFIG_HOME only once per process.
        useConfigFolder(configHome);
    }

    static void useConfigFolder(const std::string& folder) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(folder));
    }

    std::string logFolder() const { return stateHome + "/Korvanta"; }
    std::string settingsFile() const { return configHome + "/Korvanta/Korvanta.conf"; }

    AppEnvironment environment(bool demo = false) {
        AppEnvironment env;
        env.demo = demo;
        auto store = std::make_unique<MemoryVault>();
        vault = store.get();
        env.vault = std::move(store);
        env.clock = [clock = clock] {
            return *clock;
        };
        env.sourcePanel = &panel;
        env.exportPanel = &exportPanel;
        env.authenticator = &authenticator;
        env.conversation = &conversation;
        return env;
    }

    std::unique_ptr<AppModel> start(AppEnvironment env) {
        return std::make_unique<AppModel>(std::move(env));
    }
    std::unique_ptr<AppModel> start(bool demo = false) { return start(environment(demo)); }

    // Starts a scan and waits for its result.
    static void scanAndWait(AppModel& model) {
        model.scan();
        ASSERT_TRUE(waitUntil([&] { return !model.scanning(); }));
    }

    TempDir temp;
    std::string stateHome;
    std::string configHome;
    MemoryVault* vault = nullptr;
    ScriptedPanel panel;
    ScriptedExportPanel exportPanel;
    ScriptedAuthenticator authenticator;
    ScriptedConversation conversation;
    std::shared_ptr<Timestamp> clock =
        std::make_shared<Timestamp>(std::chrono::system_clock::now());
};

} // namespace korvanta::testing
