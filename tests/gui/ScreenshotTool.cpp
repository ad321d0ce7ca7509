// Renders every page of the window, both editors and the settings window in demo mode, and an
// empty state and a detail of long names on a fresh model of its own, in the light and the dark
// appearance, as PNG files: korvanta_screenshots OUTPUT_FOLDER
#include "gui/Appearance.h"
#include "gui/LaunchEditor.h"
#include "gui/MainWindow.h"
#include "gui/PasswordDialog.h"
#include "gui/SettingsWindow.h"
#include "gui/VariableEditor.h"
#include "vault/MemoryVault.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

namespace {

using korvanta::AppEnvironment;
using korvanta::AppModel;
using korvanta::EditorRequest;
using korvanta::Page;

// Gives the window time to catch up with the model before a picture is taken. Handling one event
// can post others, such as a repaint after a new layout, hence several rounds. Deferred deletions
// are sent explicitly because processEvents alone does not deliver them while no event loop is
// executing, and replaced widgets could then still be found or painted.
void settle() {
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Prints the path of a written picture to standard output and a failure to standard error, so the
// output can be read as a list of files.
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
    // QWidget::grab paints a widget with its child widgets but leaves out separate windows such as
    // a dialog, so the two are grabbed apart and put together here.
    QPixmap picture = window.grab();
    const QPixmap dialog = sheet.grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 70));
    // Centres the sheet: a window 1000 pixels wide and a sheet of 400 give a left edge of 300.
    const int left = (picture.width() - dialog.width()) / 2;
    painter.drawPixmap(left, 40, dialog);
    painter.setPen(QColor(0, 0, 0, 120));
    // A one-pixel outline reaches one pixel past the given width and height, so both are reduced
    // by one to keep the line on the sheet's own edge.
    painter.drawRect(left, 40, dialog.width() - 1, dialog.height() - 1);
    return picture;
}

// Answers the open panel with one folder, as a person choosing it would.
class FixedPanel final : public korvanta::SourcePanel {
public:
    explicit FixedPanel(std::string folder) : folder_(std::move(folder)) {}
    std::optional<std::vector<std::string>> chooseSources(std::string_view,
                                                          std::string_view) override {
        return std::vector<std::string>{folder_};
    }

private:
    std::string folder_;
};

// A fresh model in normal mode, kept in a scratch folder with a memory vault: first its empty
// Variables page, then a scan of a deep folder holding two 80-character names and a vault record
// of the same name.
bool renderEmptyAndLongNames(const QString& suffix, const QDir& folder) {
    // Declared first so that it is destroyed last: the folder is removed only after the window and
    // the model that use it are gone.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return false;
    }
    std::string deep = scratch.path().toStdString() + "/projects";
    for (const char* part : {"client-platform-monorepo", "services", "payments-reconciliation",
                             "deploy", "environments", "production-eu-central"}) {
        deep += std::string("/") + part;
    }
    QDir().mkpath(QString::fromStdString(deep));
    // The name has 73 characters. The second one drops its first 8 and puts the 8 of "REPLICA_" in
    // front, so both are equally long.
    const std::string name =
        "PAYMENTS_RECONCILIATION_SERVICE_PRIMARY_DATABASE_CONNECTION_STRING_SECRET";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the scan reads it.
    std::ofstream(deep + "/.env") << name << "=one\nREPLICA_" << name.substr(8) << "=one\n";

    // The environment holds only a pointer to the panel, so the panel is declared before the model
    // and outlives it.
    FixedPanel panel(scratch.path().toStdString() + "/projects");
    AppEnvironment environment;
    environment.vault = std::make_unique<korvanta::MemoryVault>();
    environment.auditDirectory = scratch.path().toStdString() + "/state";
    environment.sourcePanel = &panel;
    AppModel model(std::move(environment));
    korvanta::gui::MainWindow window(model);
    window.show();
    settle();
    bool saved = save(window.grab(), folder, QStringLiteral("empty-state") + suffix);

    // The scan goes on after this call returns. The loop keeps handling events until the model
    // reports the end, and only then is the report read.
    model.chooseSources();
    while (model.scanning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // front() on an empty list is undefined, so an empty report ends the run with a message here.
    if (model.report().observations.empty()) {
        std::cerr << "korvanta_screenshots: the long-name scan found nothing\n";
        return false;
    }
    model.setSelectedObservation(model.report().observations.front().id());
    settle();
    saved &= save(window.grab(), folder, QStringLiteral("long-name-detail") + suffix);

    model.save(EditorRequest{}, name, "Client platform · payments reconciliation (EU)",
               korvanta::EnvironmentScope::production, korvanta::VariableKind::config, "x");
    model.setPage(Page::vault);
    // The table has to show the new record before its first row can be selected, and the selection
    // needs another round before the picture.
    settle();
    if (auto* table = window.findChild<QTableView*>(QStringLiteral("vaultTable"))) {
        table->selectRow(0);
    }
    settle();
    saved &= save(window.grab(), folder, QStringLiteral("long-name-vault") + suffix);
    return saved;
}

// Takes the model of the caller, so the settings are shown in demo mode. The first picture shows
// the tab that is open at the start, the second the tab at index 1.
bool renderSettings(AppModel& model, const QString& suffix, const QDir& folder) {
    korvanta::gui::SettingsWindow settings(model);
    settings.show();
    settle();
    auto* tabs = settings.findChild<QTabWidget*>();
    bool saved = save(settings.grab(), folder, QStringLiteral("settings") + suffix);
    if (tabs != nullptr) {
        tabs->setCurrentIndex(1);
        settle();
        saved &= save(settings.grab(), folder, QStringLiteral("settings-scanning") + suffix);
    }
    return saved;
}

// Finds the sheet of the given type that the window opened after a change of the model. Hidden
// sheets of that type are passed over, and the result is null if none is visible. The window keeps
// ownership.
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
    // "Light" becomes "-light", so the settings picture is named settings-light.png and the two
    // appearances do not overwrite each other.
    const QString suffix = QLatin1Char('-') + appearance.toLower();
    AppEnvironment environment;
    environment.demo = true;
    AppModel model(std::move(environment));
    korvanta::gui::MainWindow window(model);
    window.show();
    settle();

    // The &= operator still calls the function on its right after a failure, so one unwritable
    // picture does not stop the later ones but does make the result false.
    bool saved = true;
    for (const Page page : korvanta::pages::all) {
        model.setPage(page);
        settle();
        const auto title = korvanta::pages::title(page);
        // The title is passed with its length because the conversion must not rely on a
        // terminating zero.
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
    // Closes the editor in the model before the launch sheet is asked for, so that only one sheet
    // is requested at a time.
    model.setEditor(std::nullopt);
    model.setShowingLaunch(true);
    if (auto* launch = openSheet<korvanta::gui::LaunchEditor>(window)) {
        saved &= save(withSheet(window, *launch), folder, QStringLiteral("launch-editor") + suffix);
    }
    model.setShowingLaunch(false);
    settle();

    // The password dialog after a wrong password: the stack's message under the field.
    {
        // The dialog is a child of the window but lives on the stack. The inner block destroys it
        // first, which also takes it off the window's list of children.
        korvanta::gui::PasswordDialog dialog(
            QStringLiteral("Launch a process with this project's environment variables."),
            QStringLiteral("launching Atlas / Development"), &window);
        dialog.ask(QStringLiteral("Password: "), korvanta::gui::PasswordDialog::Echo::hidden,
                   [](std::optional<korvanta::Secret>) {});
        dialog.refuse(QStringLiteral("Authentication failure"));
        dialog.show();
        settle();
        saved &=
            save(withSheet(window, dialog), folder, QStringLiteral("password-refused") + suffix);
        dialog.reject();
    }

    // Half of a 1920-pixel screen, with the severity column and the detail pane.
    const QSize size = window.size();
    window.resize(window.minimumSize());
    model.setPage(Page::discovery);
    model.setSelectedObservation(model.report().observations.front().id());
    settle();
    saved &= save(window.grab(), folder, QStringLiteral("minimum-size") + suffix);
    // Gives the window back the size it had before the minimum-size picture.
    window.resize(size);
    settle();
    saved &= renderSettings(model, suffix, folder);
    saved &= renderEmptyAndLongNames(suffix, folder);
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    // Exit status 2 stands for wrong usage, 1 for a folder or picture that could not be written or
    // a scan that found nothing, and 0 for success.
    if (argc != 2) {
        std::cerr << "usage: korvanta_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plugin while this object is built, so the variable has to be set
    // before. The 0 in setenv keeps a value the caller has already set.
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
