#pragma once

#include "model/AppModel.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QMessageBox;
class QStackedWidget;

namespace korvanta::gui {

class ActivityPage;
class FindShortcut;
class SearchField;
class SettingsWindow;
class SheetPresenter;
class SourcesPage;
class VariablesPage;
class VaultPage;

// The main window: sidebar of pages, toolbar with the search field, banners, the scan and
// launch status rows, the sheets and the alert. Everything it shows comes from the model, and
// everything it does is a model operation or a change of a model property.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The toolbar's page-dependent buttons and the menu commands with an enablement rule.
    struct Actions {
        QAction* scan = nullptr;
        QAction* addSource = nullptr;
        QAction* addSourceCommand = nullptr;
        QAction* run = nullptr;
        QAction* newVariable = nullptr;
        QAction* exportActivity = nullptr;
        QAction* scanSources = nullptr;
        QAction* runWithEnvironment = nullptr;
    };

    QWidget* buildSidebar();
    QWidget* buildDetail();
    QWidget* buildBanner(QWidget* parent);
    void buildToolbar();
    void buildMenus();
    QAction* addCommand(QMenu* menu, const QString& title, const char* name,
                        const QKeySequence& shortcut = {});
    void pageChanged();
    void resetPage(Page page);
    void showPage();
    void showItemMenu();
    void updateEnablement();
    void updateBanner();
    void openSettings();
    void buildTextCommands(QMenu* edit);
    void updateTextCommands();
    static bool acceptsTextCommand(const QWidget* widget, const QByteArray& slot);
    void showAbout();

    // An Edit command that acts on the focused text widget through one of its slots.
    struct TextCommandAction {
        QAction* action;
        QByteArray slot;
        bool changesText;
    };

    AppModel& model_;
    Actions actions_;
    QListWidget* sidebar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    VariablesPage* variablesPage_ = nullptr;
    VaultPage* vaultPage_ = nullptr;
    ActivityPage* activityPage_ = nullptr;
    SourcesPage* sourcesPage_ = nullptr;
    QMenu* itemMenu_ = nullptr;
    SearchField* search_ = nullptr;
    QWidget* auditBanner_ = nullptr;
    QLabel* auditText_ = nullptr;
    SheetPresenter* sheets_ = nullptr;
    FindShortcut* findShortcut_ = nullptr;
    QPointer<SettingsWindow> settings_;
    QPointer<QMessageBox> about_;
    std::vector<TextCommandAction> textCommands_;
};

} // namespace korvanta::gui
