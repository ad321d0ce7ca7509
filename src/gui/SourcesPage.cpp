/*
 * Builds a scrolling form of three sections and keeps it in step with the model. User input goes
 * straight to the model's setters, and the model's change signals bring the result back through
 * the show methods, which rewrite the controls from the model. The source rows are thrown away and
 * rebuilt on each change of the list, while a scan only switches controls on and off. A single
 * Remove Source action serves all rows by following the keyboard focus.
 */
#include "gui/SourcesPage.h"

#include "gui/FileCoverageEditor.h"
#include "gui/ItemActions.h"
#include "gui/PageText.h"
#include "gui/SettingsInput.h"
#include "gui/TextStyle.h"
#include "gui/WrappingText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <filesystem>

namespace korvanta::gui {
namespace {

// Short name for a row's first line. "/srv/app" gives "app"; "/srv/app/" has no filename, so the
// parent path "/srv/app" supplies "app". For "/" both are empty and the whole path is returned, so
// a row has a name unless its path is empty.
std::string lastComponent(const std::string& path) {
    const std::filesystem::path location(path);
    const std::string name = location.has_filename() ? location.filename().string()
                                                     : location.parent_path().filename().string();
    return name.empty() ? path : name;
}

// A layout constructed with the box as its parent installs itself there, which is why the builders
// below can add to box->layout() without a null check.
QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    new QVBoxLayout(box);
    return box;
}

} // namespace

SourcesPage::SourcesPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(scroll);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(18);
    sections->addWidget(buildSourcesSection(form));
    sections->addWidget(buildScanningSection(form));
    sections->addWidget(buildCoverageSection(form));
    sections->addStretch();
    // The form already has its layout at this point, as QScrollArea requires: a layout added after
    // setWidget would leave the form invisible.
    scroll->setWidget(form);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Delete on a source's row removes that source; the row's context menu offers the same.
    itemActions_ = new ItemActions(this);
    // Needs sourceList_, so it comes after the sections are built.
    removeSource_ =
        itemActions_->addOnRows(sourceList_, QStringLiteral("&Remove Source"),
                                "removeSourceCommand", QKeySequence(QKeySequence::Delete));
    // The signal covers the whole application, so it also fires for focus moves outside this page;
    // the handler works out afresh whether a row is concerned.
    connect(qApp, &QApplication::focusChanged, this, &SourcesPage::followFocusedRow);

    connect(&model_, &AppModel::sourcesChanged, this, &SourcesPage::showSources);
    connect(&model_, &AppModel::scanningChanged, this, &SourcesPage::showScanState);
    connect(&model_, &AppModel::autoScanChanged, this, &SourcesPage::showToggles);
    connect(&model_, &AppModel::excludeGeneratedChanged, this, &SourcesPage::showToggles);
    // The first fill comes last because sourceRow uses itemActions_ and both calls write to
    // widgets made by the builders.
    showSources();
    showToggles();
}

// The rows going away move the focus, which this page no longer follows.
SourcesPage::~SourcesPage() {
    // Qt would drop this connection by itself only in ~QObject, after ~QWidget has deleted the
    // rows. A focus change in between would call followFocusedRow on a page whose own members are
    // already gone.
    disconnect(qApp, nullptr, this, nullptr);
}

const QList<QAction*>& SourcesPage::itemActions() const {
    return itemActions_->actions();
}

// Remove Source stands for the Remove button of the row the focus is in, if any.
void SourcesPage::followFocusedRow() {
    // The window's own focus widget is asked, not the application's, because it stays the same
    // while another window is active. The climb through the parents then ends at the row around
    // it, or at null when the focus is elsewhere.
    QWidget* focused = window()->focusWidget();
    while (focused && focused->objectName() != QLatin1String("sourceRow")) {
        focused = focused->parentWidget();
    }
    followButton(removeSource_,
                 focused ? focused->findChild<QAbstractButton*>("removeSourceButton") : nullptr);
}

// Makes only the empty container; showSources fills sourceRows_ from the model.
QWidget* SourcesPage::buildSourcesSection(QWidget* parent) {
    QGroupBox* box = section(QStringLiteral("Selected sources"), parent);
    sourceList_ = new QWidget(box);
    sourceRows_ = new QVBoxLayout(sourceList_);
    sourceRows_->setContentsMargins(0, 0, 0, 0);
    box->layout()->addWidget(sourceList_);
    return box;
}

QWidget* SourcesPage::buildScanningSection(QWidget* parent) {
    QGroupBox* box = section(QStringLiteral("Scanning"), parent);
    autoScan_ = new QCheckBox(QString::fromLatin1(settingsInput::kAutoScanLabel), box);
    autoScan_->setObjectName("autoScanToggle");
    // Set once here, as no later update in this class changes whether this box is enabled.
    autoScan_->setEnabled(!model_.demo());
    excludeGenerated_ =
        new QCheckBox(QStringLiteral("Exclude generated and dependency folders"), box);
    excludeGenerated_->setObjectName("excludeGeneratedToggle");
    exclusionHelp_ = secondaryCaption({}, box);
    exclusionHelp_->setObjectName("exclusionHelp");
    box->layout()->addWidget(autoScan_);
    box->layout()->addWidget(excludeGenerated_);
    box->layout()->addWidget(exclusionHelp_);
    // toggled fires for changes made in code as well as for clicks, so code that sets these boxes
    // from the model has to block their signals, as showToggles does.
    connect(autoScan_, &QCheckBox::toggled, &model_, &AppModel::setAutoScan);
    connect(excludeGenerated_, &QCheckBox::toggled, &model_, &AppModel::setExcludeGenerated);
    return box;
}

QWidget* SourcesPage::buildCoverageSection(QWidget* parent) {
    QGroupBox* box = section(QStringLiteral("File coverage"), parent);
    box->layout()->addWidget(
        new FileCoverageEditor(model_, FileCoverageEditor::Layout::sideBySide, box));
    QLabel* note = plainLabel(
        QStringLiteral("Symbolic links are skipped and counted, except a link with an included "
                       "name to a file of yours, which is read through the link. Unsupported "
                       "syntax, unreadable files, and interrupted reads appear in scan notices. "
                       "Dynamic shell expressions are never executed."),
        box);
    note->setWordWrap(true);
    useSecondaryColour(note);
    box->layout()->addWidget(note);
    return box;
}

// The object names are more than labels: followFocusedRow recognises a row by "sourceRow" and
// finds its button by "removeSourceButton", and showScanState finds the buttons by that same name.
// Rename them in all these places together.
QWidget* SourcesPage::sourceRow(const std::string& path, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("sourceRow");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    auto* name = new WrappingText(row);
    name->setObjectName("sourceName");
    name->setSource(lastComponent(path));
    auto* full = new WrappingText(row, WrappingText::Interaction::selectable);
    full->setObjectName("sourcePath");
    useTextStyle(full, TextStyle::caption);
    full->useSecondaryColour();
    full->setSource(path);
    names->addWidget(name);
    names->addWidget(full);
    layout->addLayout(names, 1);
    auto* remove = new QPushButton(QStringLiteral("Remove"), row);
    remove->setObjectName("removeSourceButton");
    // Each Remove button names its source for a screen reader, and says why it waits.
    remove->setAccessibleName(QStringLiteral("Remove ") + shownText(path));
    // Rows can be rebuilt during a scan, so a new button takes its state from the model at once
    // and does not wait for the next scanningChanged.
    remove->setEnabled(!model_.scanning());
    remove->setToolTip(model_.scanning() ? QStringLiteral("Wait for the scan to finish.")
                                         : QString());
    // The lambda keeps its own copy of the path, since the parameter is a reference that need not
    // outlive this call.
    connect(remove, &QPushButton::clicked, this, [this, path] { model_.removeSource(path); });
    layout->addWidget(remove);
    // Giving focus to the row passes it to the button, which lies inside the row, so
    // followFocusedRow still finds it.
    row->setFocusProxy(remove);
    itemActions_->useAsContextMenu(row);
    return row;
}

// Rebuilt from the model's list whenever it changes. A Remove button's click handler may be the
// one changing it, so the old rows go with deleteLater.
void SourcesPage::showSources() {
    // takeAt hands the layout item to the caller, and deleting the item does not delete its
    // widget, so the two are disposed of separately.
    while (QLayoutItem* item = sourceRows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Until the event loop deletes it, the old row is still a child of sourceList_ and
            // would be drawn along with the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (model_.sources().empty()) {
        QLabel* none = plainLabel(QStringLiteral("No sources selected."), sourceList_);
        none->setObjectName("noSourcesLabel");
        useSecondaryColour(none);
        sourceRows_->addWidget(none);
        return;
    }
    for (const std::string& path : model_.sources()) {
        sourceRows_->addWidget(sourceRow(path, sourceList_));
    }
}

void SourcesPage::showScanState() {
    for (QPushButton* remove : sourceList_->findChildren<QPushButton*>("removeSourceButton")) {
        remove->setEnabled(!model_.scanning());
    }
    excludeGenerated_->setEnabled(!model_.scanning());
}

void SourcesPage::showToggles() {
    {
        // Without the blockers, setChecked would emit toggled and send the model's own value back
        // to its setters. The inner scope ends the blocking as soon as both boxes are set.
        const QSignalBlocker automatic(autoScan_);
        const QSignalBlocker generated(excludeGenerated_);
        autoScan_->setChecked(model_.autoScan());
        excludeGenerated_->setChecked(model_.excludeGenerated());
    }
    // Repeated from showScanState because the constructor calls only showToggles, and the page may
    // be created while a scan is running.
    excludeGenerated_->setEnabled(!model_.scanning());
    exclusionHelp_->setText(
        model_.excludeGenerated()
            ? QStringLiteral("Excludes .git, node_modules, .build, .next, .venv, venv, vendor, "
                             "dist, build, and Pods. Excluded folders are counted in results.")
            : QStringLiteral("All directories are examined. There are no file-count, depth, or "
                             "file-size cutoffs. You can stop a scan and inspect partial "
                             "results."));
}

} // namespace korvanta::gui
