#pragma once

#include "model/ModelFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace korvanta::testing {

// A D-Bus bus of the test's own (dbus-daemon listening in `folder`), so the tests never reach
// the desktop session's file manager.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& folder)
        : address_(QString::fromStdString("unix:path=" + folder + "/bus")) {
        daemon_.setProgram("dbus-daemon");
        daemon_.setArguments({"--session", "--nofork", "--nopidfile", "--address=" + address_});
        daemon_.start();
        ready_ = daemon_.waitForStarted() &&
                 waitUntil([&] { return std::filesystem::exists(folder + "/bus"); });
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() {
        for (const QString& name : connections_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }

    bool ready() const { return ready_; }

    // A new connection to this bus under a name of its own.
    QDBusConnection connect(const QString& name) {
        connections_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QString address_;
    QProcess daemon_;
    bool ready_ = false;
    std::vector<QString> connections_;
};

// A file manager on the private bus: owns org.freedesktop.FileManager1 and remembers the URIs
// of every ShowItems call it answers.
class FakeFileManager final : public QDBusVirtualObject {
public:
    explicit FakeFileManager(QDBusConnection connection) : connection_(std::move(connection)) {
        registered_ = connection_.registerService("org.freedesktop.FileManager1") &&
                      connection_.registerVirtualObject("/org/freedesktop/FileManager1", this);
    }
    ~FakeFileManager() override {
        connection_.unregisterObject("/org/freedesktop/FileManager1");
        connection_.unregisterService("org.freedesktop.FileManager1");
    }

    bool registered() const { return registered_; }
    std::vector<QStringList> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.FileManager1" ||
            message.member() != "ShowItems" || message.arguments().size() != 2) {
            return false;
        }
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(message.arguments().front().toStringList());
        }
        connection.send(message.createReply());
        return true;
    }

private:
    QDBusConnection connection_;
    bool registered_ = false;
    mutable std::mutex mutex_;
    std::vector<QStringList> calls_;
};

// Catches what QDesktopServices::openUrl would open for file: URLs while it lives. Qt calls
// the handler by method name with one QUrl; a text browser's anchorClicked signal takes
// exactly that, so no class of the test's own is needed.
class OpenedUrls {
public:
    OpenedUrls() {
        QObject::connect(&receiver_, &QTextBrowser::anchorClicked,
                         [this](const QUrl& url) { urls.push_back(url); });
        QDesktopServices::setUrlHandler("file", &receiver_, "anchorClicked");
    }
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;
    ~OpenedUrls() { QDesktopServices::unsetUrlHandler("file"); }

    std::vector<QUrl> urls;

private:
    QTextBrowser receiver_;
};

} // namespace korvanta::testing
