/*
 * Asks the desktop's file manager over D-Bus to reveal a file, and opens the containing folder
 * when that fails. The outcome goes out through `finished`, from the reply handler on success and
 * from openFolder otherwise. Without a bus that signal fires before showItem returns, so receivers
 * must be connected before the call.
 */
#include "gui/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>

namespace korvanta::gui {
namespace {

constexpr auto kService = "org.freedesktop.FileManager1";
constexpr auto kPath = "/org/freedesktop/FileManager1";
constexpr auto kInterface = "org.freedesktop.FileManager1";

} // namespace

QUrl fileUrl(std::string_view path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

std::string containingFolder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/home/a.txt" gives "/home". "/a.txt" has its only slash at 0, where cutting would leave an
    // empty string, so it gives "/", as does a path with no slash.
    if (slash == std::string_view::npos || slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

FileManager::FileManager(QObject* parent) : QObject(parent) {}

FileManager::FileManager(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void FileManager::showItem(const std::string& path) {
    const QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "ShowItems");
    // The second argument is the startup notification id; there is none to pass.
    call << QStringList{fileUrl(path).toString(QUrl::FullyEncoded)} << QString();
    const auto timeout = std::chrono::milliseconds(kAnswerTimeout).count();
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(timeout)), this);
    // The path is captured by value because the caller's string may be gone when the reply comes.
    // With `this` as context and parent, the pending handler is dropped if the manager is
    // destroyed first.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        if (watcher->isError()) {
            openFolder(path);
        } else {
            emit finished(Outcome::shownByFileManager);
        }
    });
}

void FileManager::openFolder(const std::string& path) {
    const bool opened = QDesktopServices::openUrl(fileUrl(containingFolder(path)));
    emit finished(opened ? Outcome::folderOpened : Outcome::failed);
}

} // namespace korvanta::gui
