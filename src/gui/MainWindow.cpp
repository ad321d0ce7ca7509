/*
 * Builds the main window and keeps it in step with one shared model. The sidebar, toolbar and
 * menus write to the model or call its operations, and the model's change signals come back to
 * redraw the page stack, title, banner and enabled states. Choosing a sidebar row therefore only
 * sets the model's page; pageChanged() then clears the search, hides values, resets the page being
 * entered and calls showPage(). The sidebar, stack, toolbar and menus must all exist before the
 * first showPage(), since it touches each of them.
 */
#include "gui/MainWindow.h"

#include "gui/ActivityPage.h"
#include "gui/Contrast.h"
#include "gui/FindShortcut.h"
#include "gui/Icons.h"
#include "gui/SearchField.h"
#include "gui/SettingsWindow.h"
#include "gui/SheetPresenter.h"
#include "gui/SourcesPage.h"
#include "gui/StatusRows.h"
#include "gui/TextStyle.h"
#include "gui/VariablesPage.h"
#include "gui/VaultPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>

namespace korvanta::gui {
namespace {

constexpr QSize kDefaultSize(1160, 720);
// Small enough to take half of a 1920-pixel screen.
constexpr QSize kMinimumSize(800, 560);
constexpr int kSidebarMinimum = 160;
constexpr int kSidebarIdeal = 180;
constexpr int kSidebarMaximum = 250;
constexpr int kBannerPadding = 12;
constexpr int kSidebarIcon = 20;

// The enum value serves both as the index in the stack and as the sidebar row, so the enum,
// pages::all and the order of the addWidget() calls in buildDetail() have to agree. No page maps
// to the Variables page.
int pageIndex(const std::optional<Page>& page) {
    return page ? static_cast<int>(*page) : static_cast<int>(Page::discovery);
}

// Swallows the tooltip requests of the buttons it watches. A toolbar button whose action has no
// tooltip of its own would show the action's title again as its tooltip.
class WithoutToolTip : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true ends the event here, so the button never sees the request and shows
        // nothing. Other events get the base class's answer, which is false, and pass through.
        return event->type() == QEvent::ToolTip || QObject::eventFilter(watched, event);
    }
};

QLabel* paddedLabel(const QString& content, int padding, double scale, QWidget* parent) {
    QLabel* label = plainLabel(content, parent);
    label->setContentsMargins(padding, padding, padding, padding);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

} // namespace

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setObjectName(QStringLiteral("main"));
    auto* split = new QSplitter(Qt::Horizontal, this);
    // Dragging the handle stops at the sidebar's minimum width instead of snapping the sidebar
    // shut.
    split->setChildrenCollapsible(false);
    split->addWidget(buildSidebar());
    split->addWidget(buildDetail());
    // Only the detail side has a stretch factor, so a wider window gives its extra width to the
    // page and not to the sidebar. The starting split is 180 for the sidebar and 1160 - 180 = 980
    // for the detail.
    split->setStretchFactor(1, 1);
    split->setSizes({kSidebarIdeal, kDefaultSize.width() - kSidebarIdeal});
    setCentralWidget(split);
    buildToolbar();
    buildMenus();
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);

    sheets_ = new SheetPresenter(model_, this);
    findShortcut_ = new FindShortcut(model_, this);
    // The search field is made by buildToolbar(), so this has to come after it; earlier the
    // pointer would still be null.
    findShortcut_->setFallback(search_);

    connect(&model_, &AppModel::pageChanged, this, &MainWindow::pageChanged);
    // Each of these changes leads to the same full recalculation, so a new rule in
    // updateEnablement() needs no slot of its own, only its signal in this list. The list compiles
    // only while its signals share one signature.
    for (const auto signal :
         {&AppModel::scanningChanged, &AppModel::sourcesChanged, &AppModel::variablesChanged,
          &AppModel::processChanged, &AppModel::auditFailureChanged}) {
        connect(&model_, signal, this, &MainWindow::updateEnablement);
    }
    connect(&model_, &AppModel::auditFailureChanged, this, &MainWindow::updateBanner);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // Every state but active counts, so revealed values are hidden as soon as the user
                // turns to another application, not just when this one is minimized.
                if (state != Qt::ApplicationActive) {
                    model_.hideValues();
                }
            });
    // The signals connected above report later changes only, so the first state has to be drawn by
    // hand.
    showPage();
    updateBanner();
}

// The widgets going away move the focus, and the application reports that to whoever listens;
// this window no longer can.
MainWindow::~MainWindow() {
    // The child widgets are deleted by the base class, after this body has run and after members
    // such as textCommands_ are gone. A focus change at that point would otherwise run
    // updateTextCommands() over a destroyed vector.
    disconnect(qApp, nullptr, this, nullptr);
}

QWidget* MainWindow::buildSidebar() {
    sidebar_ = new QListWidget(this);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setAccessibleName(QStringLiteral("Pages"));
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setMinimumWidth(kSidebarMinimum);
    sidebar_->setMaximumWidth(kSidebarMaximum);
    sidebar_->setFrameShape(QFrame::NoFrame);
    // Every row as tall as a row with its symbol, even where the theme has no icon for one.
    sidebar_->setIconSize(QSize(kSidebarIcon, kSidebarIcon));
    sidebar_->setUniformItemSizes(true);
    sidebar_->setSpacing(2);
    for (const Page page : pages::all) {
        // The parent argument both appends the item and hands it to the list, which deletes it.
        // Rows thus follow the order of pages::all, and the selection handler below relies on
        // that.
        new QListWidgetItem(symbolIcon(pages::symbol(page)), displayText(pages::title(page)),
                            sidebar_);
    }
    // The handler follows the selection and not the current row, because an empty selection is a
    // valid state that means no page. Otherwise row n stands for entry n of pages::all.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = sidebar_->selectedItems();
        if (selected.isEmpty()) {
            model_.setPage(std::nullopt);
            return;
        }
        model_.setPage(pages::all.at(static_cast<std::size_t>(sidebar_->row(selected[0]))));
    });
    return sidebar_;
}

QWidget* MainWindow::buildDetail() {
    auto* detail = new QWidget(this);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(buildBanner(detail));

    // Asked once while building, so the caption is either there for the window's whole life or not
    // at all.
    if (model_.demo()) {
        QLabel* caption =
            paddedLabel(QStringLiteral("Sample data · changes are temporary"), 8, 0.85, detail);
        caption->setObjectName(QStringLiteral("demoCaption"));
        column->addWidget(caption);
    }

    stack_ = new QStackedWidget(detail);
    variablesPage_ = new VariablesPage(model_, stack_);
    vaultPage_ = new VaultPage(model_, stack_);
    activityPage_ = new ActivityPage(model_, stack_);
    // In the order of the pages, so a page's index is its place in the stack.
    stack_->addWidget(variablesPage_);
    stack_->addWidget(vaultPage_);
    stack_->addWidget(activityPage_);
    sourcesPage_ = new SourcesPage(model_, stack_);
    stack_->addWidget(sourcesPage_);
    // The stretch gives the stack all spare height; the banner, the caption and the two status
    // rows take only what they need.
    column->addWidget(stack_, 1);
    column->addWidget(new ScanStatusRow(model_, detail));
    column->addWidget(new LaunchStatusRow(model_, detail));
    return detail;
}

// The permanent warning while the activity log is unusable: a symbol and the failure, in orange.
QWidget* MainWindow::buildBanner(QWidget* parent) {
    auditBanner_ = new QWidget(parent);
    auditBanner_->setObjectName(QStringLiteral("auditBanner"));
    auto* row = new QHBoxLayout(auditBanner_);
    row->setContentsMargins(kBannerPadding, kBannerPadding, kBannerPadding, kBannerPadding);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    auto* symbol =
        new SymbolLabel("exclamationmark.triangle", iconSize, SymbolTone::primary, auditBanner_);
    // Together with the button's alignment this keeps the symbol beside the first line when a long
    // failure wraps over several.
    symbol->setAlignment(Qt::AlignTop);
    row->addWidget(symbol);
    // Stays empty until updateBanner() writes the failure; that method also shows or hides the
    // whole banner, so text and visibility change together.
    auditText_ = paddedLabel(QString(), 0, 1.0, auditBanner_);
    auditText_->setObjectName(QStringLiteral("auditBannerText"));
    useAccentText(auditText_, QColor(230, 126, 0));
    row->addWidget(auditText_, 1);
    // Moves unreadable lines aside; a log that fails for another reason says so again.
    auto* repair = new QPushButton(QStringLiteral("Repair Log"), auditBanner_);
    repair->setObjectName(QStringLiteral("repairLogButton"));
    // The click only asks the model. The banner goes away when the model reports a changed failure
    // and updateBanner() finds none.
    connect(repair, &QPushButton::clicked, this, [this] { model_.repairActivityLog(); });
    row->addWidget(repair, 0, Qt::AlignTop);
    return auditBanner_;
}

void MainWindow::buildToolbar() {
    QToolBar* toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // The window's context menu offers this action for hiding the toolbar. Disabled, it cannot
    // take the search field and the page buttons away.
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    search_ = new SearchField(model_, toolbar);
    // The table is looked up each time the field asks, since the page may have changed in between.
    // Hidden tables of the current page are passed over, and the result is null when none is
    // visible.
    search_->setResults([this]() -> QAbstractItemView* {
        for (QTableView* table : stack_->currentWidget()->findChildren<QTableView*>()) {
            if (table->isVisible()) {
                return table;
            }
        }
        return nullptr;
    });
    toolbar->addWidget(search_);

    const auto button = [this, toolbar](const char* symbol, const QString& title,
                                        const char* name) {
        QAction* action = toolbar->addAction(symbolIcon(symbol), title);
        action->setObjectName(QLatin1String(name));
        // addAction() made the toolbar the parent. This moves ownership to the window, while the
        // action stays in the toolbar's list and keeps its button.
        action->setParent(this);
        return action;
    };
    actions_.scan = button("arrow.clockwise", QStringLiteral("Scan"), "scanAction");
    // The key named here belongs to the File menu's scan command. The button's action has no
    // shortcut of its own, because the same key on two enabled actions of a window is ambiguous
    // and triggers neither.
    actions_.scan->setToolTip(QStringLiteral("Scan sources (Ctrl+R)"));
    actions_.addSource =
        button("folder.badge.plus", QStringLiteral("Add Source"), "addSourceAction");
    actions_.run = button("play", QStringLiteral("Run"), "runAction");
    actions_.newVariable = button("plus", QStringLiteral("New Variable"), "newVariableAction");
    actions_.exportActivity =
        button("square.and.arrow.up", QStringLiteral("Export"), "exportAction");
    auto* quiet = new WithoutToolTip(toolbar);
    for (QAction* action :
         {actions_.addSource, actions_.run, actions_.newVariable, actions_.exportActivity}) {
        // The toolbar creates the button when the action is added, so the filter can only be
        // installed afterwards. Scan is left out because it has a tooltip of its own to show.
        toolbar->widgetForAction(action)->installEventFilter(quiet);
    }

    connect(actions_.scan, &QAction::triggered, &model_, &AppModel::scan);
    connect(actions_.addSource, &QAction::triggered, &model_, &AppModel::chooseSources);
    connect(actions_.run, &QAction::triggered, this, [this] { model_.setShowingLaunch(true); });
    connect(actions_.newVariable, &QAction::triggered, this,
            [this] { model_.setEditor(EditorRequest{}); });
    connect(actions_.exportActivity, &QAction::triggered, &model_, &AppModel::exportAudit);
}

// The object name must be Latin-1. Without a shortcut argument the key sequence is empty, and the
// command is reached through the menu alone.
QAction* MainWindow::addCommand(QMenu* menu, const QString& title, const char* name,
                                const QKeySequence& shortcut) {
    QAction* action = menu->addAction(title);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    return action;
}

// The commands stored in actions_ are the ones updateEnablement() switches later; the rest are
// connected on the spot and need no pointer.
void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    connect(addCommand(file, QStringLiteral("&New Variable…"), "newVariableCommand",
                       QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, [this] { model_.setEditor(EditorRequest{}); });
    actions_.addSourceCommand = addCommand(file, QStringLiteral("&Add Source…"), "addSourceCommand",
                                           QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(actions_.addSourceCommand, &QAction::triggered, &model_, &AppModel::chooseSources);
    actions_.scanSources = addCommand(file, QStringLiteral("&Scan Sources"), "scanSourcesCommand",
                                      QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(actions_.scanSources, &QAction::triggered, &model_, &AppModel::scan);
    file->addSeparator();
    connect(addCommand(file, QStringLiteral("Se&ttings…"), "settingsCommand",
                       QKeySequence(Qt::CTRL | Qt::Key_Comma)),
            &QAction::triggered, this, &MainWindow::openSettings);
    file->addSeparator();
    // Queued, so quit() runs from the event loop once the menu has finished with the click, not in
    // the middle of handling it.
    connect(addCommand(file, QStringLiteral("&Quit"), "quitCommand", QKeySequence::Quit),
            &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    buildTextCommands(edit);
    edit->addSeparator();
    connect(addCommand(edit, QStringLiteral("&Find…"), "findCommand",
                       QKeySequence(Qt::CTRL | Qt::Key_F)),
            &QAction::triggered, this, [this] {
                // Behind an open sheet the window takes no commands.
                if (!sheets_->sheetOpen()) {
                    focusSearch(search_);
                }
            });

    // The shown page's actions on its selected item.
    itemMenu_ = menuBar()->addMenu(QStringLiteral("&Item"));
    // Stays empty here; showItemMenu() refills it whenever a page is shown, the first time at the
    // end of the constructor.
    itemMenu_->setObjectName(QStringLiteral("itemMenu"));

    QMenu* vault = menuBar()->addMenu(QStringLiteral("&Vault"));
    connect(addCommand(vault, QStringLiteral("&Hide Values"), "hideValuesCommand",
                       QKeySequence(Qt::CTRL | Qt::Key_L)),
            &QAction::triggered, &model_, &AppModel::hideValues);
    actions_.runWithEnvironment =
        addCommand(vault, QStringLiteral("&Run with Environment…"), "runWithEnvironmentCommand");
    connect(actions_.runWithEnvironment, &QAction::triggered, this,
            [this] { model_.setShowingLaunch(true); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    connect(addCommand(help, QStringLiteral("&About Korvanta"), "aboutCommand"),
            &QAction::triggered, this, &MainWindow::showAbout);
}

// Cut, Copy, Paste and Select All act on the focused text field, search field or selectable
// text; they are disabled anywhere else (a table, a button), so their keys reach that widget.
void MainWindow::buildTextCommands(QMenu* edit) {
    // The slot is written as a full signature because indexOfSlot() looks it up in that form.
    // changesText marks Cut and Paste, which a read-only field has to refuse.
    struct TextCommand {
        const char* title;
        const char* name;
        QKeySequence::StandardKey key;
        const char* slot;
        bool changesText;
    };
    static constexpr std::array kCommands{
        TextCommand{"Cu&t", "cutCommand", QKeySequence::Cut, "cut()", true},
        TextCommand{"&Copy", "copyCommand", QKeySequence::Copy, "copy()", false},
        TextCommand{"&Paste", "pasteCommand", QKeySequence::Paste, "paste()", true},
        TextCommand{"Select &All", "selectAllCommand", QKeySequence::SelectAll, "selectAll()",
                    false},
    };
    for (const TextCommand& command : kCommands) {
        QAction* action = addCommand(edit, QString::fromUtf8(command.title), command.name,
                                     QKeySequence(command.key));
        const QByteArray slot(command.slot);
        // The slot is captured by value, as the local ends with each turn of the loop. Focus is
        // read again when the command fires, and the check also covers the case of no focused
        // widget.
        connect(action, &QAction::triggered, this, [slot] {
            if (QWidget* focused = QApplication::focusWidget(); acceptsTextCommand(focused, slot)) {
                // invokeMethod() wants the bare name, so the signature is cut at the bracket: in
                // "cut()" it stands at index 3, which leaves "cut".
                QMetaObject::invokeMethod(focused, slot.left(slot.indexOf('(')).constData());
            }
        });
        textCommands_.push_back({action, slot, command.changesText});
    }
    // The signal's old and new widgets are ignored; the slot asks the application for the focused
    // one. That lets the same method be called directly below for the state at startup.
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::updateTextCommands);
    updateTextCommands();
}

void MainWindow::updateTextCommands() {
    QWidget* focused = QApplication::focusWidget();
    // The property is read by name, so this works for different text widgets without a cast. A
    // widget that lacks it yields an invalid variant, which counts as false. In a read-only line
    // edit Copy stays enabled and Cut does not.
    const bool readOnly = focused && focused->property("readOnly").toBool();
    for (const TextCommandAction& command : textCommands_) {
        command.action->setEnabled(acceptsTextCommand(focused, command.slot) &&
                                   !(command.changesText && readOnly));
    }
}

bool MainWindow::acceptsTextCommand(const QWidget* widget, const QByteArray& slot) {
    // The lookup includes the slots of base classes and gives -1 when there is no match. A push
    // button has no "paste()", so Paste is disabled while one has the focus.
    return widget != nullptr && widget->metaObject()->indexOfSlot(slot.constData()) >= 0;
}

void MainWindow::showAbout() {
    // The guarded pointer turns null by itself when the closed box is deleted, so a second request
    // raises the open box and a later one builds a new box.
    if (about_) {
        about_->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Korvanta"),
                                QStringLiteral("Korvanta %1").arg(QLatin1String(KORVANTA_VERSION)),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setInformativeText(
        QStringLiteral("Where credentials lie in plain text on this computer, kept in the login "
                       "keyring instead and handed to programs without files.\n\nLicensed under "
                       "the Apache License, Version 2.0 (Apache-2.0)."));
    usePlainText(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    about_ = box;
    // Unlike exec(), open() returns at once. The box therefore lives on the heap and deletes
    // itself on closing.
    box->open();
}

void MainWindow::pageChanged() {
    // The search text is a single model property, not one for each page, so without this the
    // filter typed on the page being left would apply to the next.
    model_.setSearch(std::string());
    model_.hideValues();
    // A page shown again starts afresh. No page at all shows the Variables page, so going
    // between the two leaves it as it is.
    const std::optional<Page>& page = model_.page();
    // The stack still shows the page being left, so this has to run before showPage(). Going from
    // Vault to Activity the indexes differ and Activity is reset; going from no page to Variables
    // they are equal and nothing is reset.
    if (pageIndex(page) != stack_->currentIndex()) {
        resetPage(page.value_or(Page::discovery));
    }
    showPage();
}

void MainWindow::resetPage(Page page) {
    switch (page) {
    case Page::discovery:
        variablesPage_->resetView();
        break;
    case Page::vault:
        vaultPage_->resetView();
        break;
    case Page::activity:
        activityPage_->resetView();
        break;
    // The Sources page has no view state to reset from here. There is no default branch, so the
    // compiler can warn when a new page is not handled.
    case Page::sources:
        break;
    }
}

void MainWindow::showPage() {
    const auto& page = model_.page();
    stack_->setCurrentIndex(pageIndex(page));
    setWindowTitle(displayText(pages::title(page.value_or(Page::discovery))));
    {
        // Moving the selection would otherwise call the sidebar's handler, which sets the model's
        // page again. Blocking the list's signals keeps this update running one way, from model to
        // sidebar.
        const QSignalBlocker quiet(sidebar_);
        if (page) {
            sidebar_->setCurrentRow(pageIndex(page));
        } else {
            sidebar_->clearSelection();
        }
    }
    // An empty page equals none of these values, so with no page selected all five buttons are
    // hidden, although the stack shows the Variables page.
    const bool inventory = page == Page::discovery || page == Page::sources;
    actions_.scan->setVisible(inventory);
    actions_.addSource->setVisible(inventory);
    actions_.run->setVisible(page == Page::vault);
    actions_.newVariable->setVisible(page == Page::vault);
    actions_.exportActivity->setVisible(page == Page::activity);
    showItemMenu();
    // A hidden action reports itself disabled; showing it again needs its rule applied.
    updateEnablement();
}

void MainWindow::showItemMenu() {
    // clear() deletes only actions the menu itself owns, so the pages must remain the owners of
    // what their itemActions() return.
    itemMenu_->clear();
    // Unlike the toolbar, the menu treats no page as the Variables page and offers its actions,
    // matching what the stack shows.
    switch (model_.page().value_or(Page::discovery)) {
    case Page::discovery:
        itemMenu_->addActions(variablesPage_->itemActions());
        break;
    case Page::vault:
        itemMenu_->addActions(vaultPage_->itemActions());
        break;
    case Page::sources:
        itemMenu_->addActions(sourcesPage_->itemActions());
        break;
    case Page::activity:
        break;
    }
    // The Activity page's events are read, never changed.
    itemMenu_->menuAction()->setEnabled(!itemMenu_->isEmpty());
}

// Recalculates every rule from the model's present state, so it may be called at any time and in
// any order. With sources listed and a scan running, both scan actions and both add-source actions
// are off; when the scan ends, the same call turns the scan actions on again.
void MainWindow::updateEnablement() {
    const bool scanning = model_.scanning();
    const bool noSources = model_.sources().empty();
    const bool noVariables = model_.variables().empty();
    actions_.scan->setEnabled(!noSources && !scanning);
    actions_.scanSources->setEnabled(!noSources && !scanning);
    // Demo mode shows its own inventory and adds no real folder, by button or by shortcut.
    actions_.addSource->setEnabled(!scanning && !model_.demo());
    actions_.addSourceCommand->setEnabled(!scanning && !model_.demo());
    actions_.run->setEnabled(!noVariables && !model_.processRunning());
    actions_.runWithEnvironment->setEnabled(!noVariables);
    actions_.newVariable->setEnabled(!model_.auditFailure());
}

void MainWindow::updateBanner() {
    const auto& failure = model_.auditFailure();
    // The failure is read only when there is one, and the text is set before the banner is shown,
    // so it never appears with earlier words.
    auditText_->setText(failure
                            ? QStringLiteral("Activity logging unavailable: ") + shownText(*failure)
                            : QString());
    auditBanner_->setVisible(failure.has_value());
}

void MainWindow::openSettings() {
    // The guarded pointer is null before the first opening and again after the closed window has
    // deleted itself. In between, the existing window is only brought to the front.
    if (!settings_) {
        settings_ = new SettingsWindow(model_, this);
        // The window has a parent, which would normally place a plain widget inside it; the flag
        // makes it a window of its own while the parent still owns it.
        settings_->setWindowFlag(Qt::Window, true);
        settings_->setAttribute(Qt::WA_DeleteOnClose);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closed first, so the settings window gets its own close event while this one is still there.
    // The pointer is null if it was never opened or is already closed.
    if (settings_) {
        settings_->close();
    }
    QMainWindow::closeEvent(event);
}

} // namespace korvanta::gui
