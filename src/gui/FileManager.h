#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::gui {

// Shows a file in the desktop's file manager, selected in its folder: the freedesktop
// FileManager1 interface on the session bus. When no file manager answers (no bus, nobody
// owning the name, an error or no answer in time) the file's folder is opened instead.
class FileManager : public QObject {
    Q_OBJECT
public:
    enum class Outcome { shownByFileManager, folderOpened, failed };

    // Uses the desktop session's bus, connected at the first request.
    explicit FileManager(QObject* parent = nullptr);
    FileManager(QDBusConnection bus, QObject* parent = nullptr);

    // Returns at once; `finished` reports how it went.
    void showItem(const std::string& path);

    static constexpr std::chrono::seconds kAnswerTimeout{10};

signals:
    void finished(korvanta::gui::FileManager::Outcome outcome);

private:
    void openFolder(const std::string& path);

    std::optional<QDBusConnection> bus_;
};

// The file: URL of a Linux path, its bytes percent-encoded as they are, so a name that is not
// valid UTF-8 still names the same file.
QUrl fileUrl(std::string_view path);
// The folder that holds `path` ("/" for a file at the root).
std::string containingFolder(std::string_view path);

} // namespace korvanta::gui
