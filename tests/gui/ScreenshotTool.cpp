// Renders every page of the window and both editors in demo mode, in the light and the dark
// appearance, as PNG files: korvanta_screenshots OUTPUT_FOLDER
#include "gui/Appearance.h"
#include "gui/LaunchEditor.h"
#include "gui/MainWindow.h"
#include "gui/VariableEditor.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>
#include <iostream>

namespace {

using korvanta::AppEnvironment;
using korvanta::AppModel;
using korvanta::EditorRequest;
using korvanta::Page;

void settle() {
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool save(const QPixmap& picture, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!picture.save(path)) {
        std::cerr << "korvanta_screenshots: cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

// The sheet drawn over the dimmed window, near its top, as it appears to the user.
QPixmap withSheet(QWidget& window, QWidget& sheet) {
    QPixmap picture = window.grab();
    const QPixmap dialog = sheet.grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 70));
    const int left = (picture.width() - dialog.width()) / 2;
    painter.drawPixmap(left, 40, dialog);
    painter.setPen(QColor(0, 0, 0, 120));
    painter.drawRect(left, 40, dialog.width() - 1, dialog.height() - 1);
    return picture;
}

template <typename Sheet>
Sheet* openSheet(QWidget& window) {
    settle();
    for (Sheet* sheet : window.findChildren<Sheet*>()) {
        if (sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

bool renderAppearance(const QString& appearance, const QDir& folder) {
    korvanta::gui::applyAppearance(appearance);
    const QString suffix = QLatin1Char('-') + appearance.toLower();
    AppEnvironment environment;
    environment.demo = true;
    AppModel model(std::move(environment));
    korvanta::gui::MainWindow window(model);
    window.show();
    settle();

    bool saved = true;
    for (const Page page : korvanta::pages::allCases) {
        model.setPage(page);
        settle();
        const auto title = korvanta::pages::rawValue(page);
        saved &=
            save(window.grab(), folder,
                 QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).toLower() +
                     suffix);
    }
    model.setPage(Page::discovery);
    model.setSelectedObservation(model.report().observations.front().id());
    settle();
    saved &= save(window.grab(), folder, QStringLiteral("variables-detail") + suffix);

    model.setPage(Page::vault);
    model.setEditor(EditorRequest{});
    if (auto* editor = openSheet<korvanta::gui::VariableEditor>(window)) {
        saved &=
            save(withSheet(window, *editor), folder, QStringLiteral("variable-editor") + suffix);
    }
    model.setEditor(std::nullopt);
    model.setShowingLaunch(true);
    if (auto* launch = openSheet<korvanta::gui::LaunchEditor>(window)) {
        saved &= save(withSheet(window, *launch), folder, QStringLiteral("launch-editor") + suffix);
    }
    model.setShowingLaunch(false);
    settle();
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvanta_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QApplication::setApplicationName(QStringLiteral("Korvanta"));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::cerr << "korvanta_screenshots: cannot create " << argv[1] << "\n";
        return 1;
    }
    bool saved = true;
    for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        saved &= renderAppearance(appearance, folder);
    }
    return saved ? 0 : 1;
}
