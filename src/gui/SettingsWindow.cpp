/*
 * Builds a fixed-size settings window with three tabs and connects their controls to the
 * application model. The constructor creates the tabs first, then connects signals, fits the sizes
 * and fills in the current state, since later steps use widgets the tab builders create.
 * Appearance and automatic rescan take effect as soon as they are changed, while the retention
 * days wait for Apply or Return. Model signals lead back to showActivityState, which derives the
 * busy row, the button and the error from the model each time.
 */
#include "gui/SettingsWindow.h"

#include "gui/Appearance.h"
#include "gui/FileCoverageEditor.h"
#include "gui/Icons.h"
#include "gui/PageText.h"
#include "gui/SettingsInput.h"
#include "gui/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvanta::gui {
namespace {

constexpr const char* kAppearanceKey = "appearance";
// The name of the dynamic property that carries a page's wanted size from tabPage to fitTabs.
constexpr const char* kFormSize = "formSize";
// These strings are at once the labels shown and the values stored, so renaming one makes a stored
// choice unknown. The first entry is the fallback for a value not in the list.
const QStringList kAppearances = {QStringLiteral("System"), QStringLiteral("Light"),
                                  QStringLiteral("Dark")};

QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    // The layout installs itself on the box. Callers reach it through layout(), some casting it to
    // QVBoxLayout, so its type must stay in step with those casts.
    new QVBoxLayout(box);
    return box;
}

// A tab's form, of the size its content needs.
class FormPage : public QWidget {
public:
    explicit FormPage(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

private:
    QSize size_;
};

QWidget* tabPage(int width, int height) {
    auto* page = new FormPage(QSize(width, height));
    // The size is kept as a property too, so that fitTabs can read it through the plain QWidget
    // pointer that the tab widget returns.
    page->setProperty(kFormSize, QSize(width, height));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    return page;
}

} // namespace

// Qt::Window makes this a window of its own even with a parent. CustomizeWindowHint turns off the
// default decorations, leaving just the title and the close button named here.
SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      model_(model) {
    setObjectName("settings");
    setWindowTitle(QStringLiteral("Settings"));
    tabs_ = new QTabWidget(this);
    tabs_->addTab(buildGeneralTab(), symbolIcon("gearshape"), QStringLiteral("General"));
    tabs_->addTab(buildScanningTab(), symbolIcon("doc.text.magnifyingglass"),
                  QStringLiteral("Scanning"));
    activityTab_ = buildActivityTab();
    tabs_->addTab(activityTab_, symbolIcon("clock.arrow.circlepath"), QStringLiteral("Activity"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);

    // Connected only after the tabs are in: adding the first one already emits currentChanged, at
    // a time when activityTab_ has not been set.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) == activityTab_) {
            loadDays();
        }
    });
    // The settings window closes as a dialog does: Escape, or the platform's close keys.
    // One shortcut per key sequence: two for the same keys would both refuse to fire.
    QList<QKeySequence> closing{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    // If the platform's list is Ctrl+F4 and Ctrl+W, only Ctrl+F4 is added, which makes three
    // shortcuts in all.
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!closing.contains(keys)) {
            closing.append(keys);
        }
    }
    for (const QKeySequence& keys : closing) {
        auto* close = new QShortcut(keys, this);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }
    // Needs all tabs in place, as the common size is taken from their pages.
    fitTabs();
    connect(&model_, &AppModel::maintainingActivityChanged, this,
            &SettingsWindow::showActivityState);
    connect(&model_, &AppModel::scanningChanged, this, &SettingsWindow::showActivityState);
    connect(&model_, &AppModel::retentionErrorChanged, this, &SettingsWindow::showActivityState);
    // The signals above report changes only, so the first values and states have to be loaded by
    // hand.
    loadDays();
    showActivityState();
}

QWidget* SettingsWindow::buildGeneralTab() {
    QWidget* page = tabPage(560, 330);
    auto* form = new QFormLayout;
    appearance_ = new QComboBox(page);
    appearance_->setObjectName("appearancePicker");
    appearance_->addItems(kAppearances);
    // Demo mode reads no stored setting: it shows the appearance chosen in this session.
    const QString stored = model_.demo() ? appliedAppearance() : storedAppearance();
    appearance_->setCurrentText(kAppearances.contains(stored) ? stored : kAppearances.first());
    form->addRow(QStringLiteral("Appearance"), appearance_);
    static_cast<QVBoxLayout*>(page->layout())->addLayout(form);
    // Connected after the stored choice is selected; earlier, filling the box and restoring the
    // choice would each run chooseAppearance and could write the setting back.
    connect(appearance_, &QComboBox::currentTextChanged, this, &SettingsWindow::chooseAppearance);

    QGroupBox* privacy = section(QStringLiteral("Privacy"), page);
    auto* facts = new QFormLayout;
    auto* storage = new QLabel(model_.demo() ? QStringLiteral("Memory · demo only")
                                             : QStringLiteral("Login keyring (Secret Service)"),
                               privacy);
    storage->setObjectName("storageFact");
    facts->addRow(QStringLiteral("Storage"), storage);
    facts->addRow(QStringLiteral("Network services"), new QLabel(QStringLiteral("None"), privacy));
    facts->addRow(QStringLiteral("Activity coverage"),
                  new QLabel(QStringLiteral("Korvanta operations only"), privacy));
    static_cast<QVBoxLayout*>(privacy->layout())->addLayout(facts);
    privacy->layout()->addWidget(secondaryCaption(
        QStringLiteral("Secret values cannot be revealed in Korvanta after saving. The consuming "
                       "process can still read, copy, or transmit values delivered to it. Keyring "
                       "managers may expose items according to your session's permissions."),
        privacy));
    page->layout()->addWidget(privacy);
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

QWidget* SettingsWindow::buildScanningTab() {
    QWidget* page = tabPage(560, 620);
    auto* autoScan = new QCheckBox(QString::fromLatin1(settingsInput::kAutoScanLabel), page);
    autoScan->setObjectName("settingsAutoScanToggle");
    autoScan->setChecked(model_.autoScan());
    connect(autoScan, &QCheckBox::toggled, &model_, &AppModel::setAutoScan);
    // The two connections do not chase each other: setChecked emits toggled only when the state
    // really changes, so the model's echo of a click ends here.
    connect(&model_, &AppModel::autoScanChanged, autoScan,
            [this, autoScan] { autoScan->setChecked(model_.autoScan()); });
    page->layout()->addWidget(autoScan);

    QGroupBox* names = section(QStringLiteral("File names"), page);
    names->layout()->addWidget(
        new FileCoverageEditor(model_, FileCoverageEditor::Layout::stacked, names));
    page->layout()->addWidget(names);
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

QWidget* SettingsWindow::buildActivityTab() {
    QWidget* page = tabPage(560, 280);
    QGroupBox* retention = section(QStringLiteral("Retention"), page);
    auto* layout = static_cast<QVBoxLayout*>(retention->layout());

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Keep activity for"), retention));
    row->addStretch();
    days_ = new QLineEdit(retention);
    days_->setObjectName("retentionDaysField");
    days_->setPlaceholderText(QStringLiteral("Days"));
    days_->setAccessibleName(QStringLiteral("Activity retention days"));
    days_->setAlignment(Qt::AlignRight);
    days_->setFixedWidth(90);
    row->addWidget(days_);
    // Return calls the same slot as the Apply button, but is not held back when that button is
    // disabled; saveRetention checks for that itself.
    connect(days_, &QLineEdit::returnPressed, this, &SettingsWindow::saveRetention);
    row->addWidget(new QLabel(QStringLiteral("days"), retention));
    layout->addLayout(row);
    layout->addWidget(secondaryCaption(
        QStringLiteral("Events older than this many days are deleted from the local log and "
                       "Activity view. Default: 7 days. Cleanup runs when the app opens, hourly "
                       "while it is open, and when you apply this setting. Exported copies are "
                       "unchanged."),
        retention));
    layout->addWidget(buildRetentionStatus(retention));

    activityMessage_ = captionLabel({}, retention);
    activityMessage_->setObjectName("retentionMessage");
    // Hidden until the first attempt to save, since only saveRetention shows it. The error label
    // below needs no such call, because the constructor's showActivityState sets its visibility.
    activityMessage_->hide();
    layout->addWidget(activityMessage_);
    retentionError_ = captionLabel({}, retention);
    retentionError_->setObjectName("settingsRetentionError");
    useAlarmingColour(retentionError_);
    layout->addWidget(retentionError_);

    page->layout()->addWidget(retention);
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

// The busy indicator and its caption share one container, so showActivityState can show or hide
// them together. The stretch after it keeps Apply at the right edge either way.
QWidget* SettingsWindow::buildRetentionStatus(QWidget* parent) {
    auto* status = new QWidget(parent);
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(0, 0, 0, 0);
    cleaning_ = new QWidget(status);
    cleaning_->setObjectName("cleaningIndicator");
    auto* cleaning = new QHBoxLayout(cleaning_);
    cleaning->setContentsMargins(0, 0, 0, 0);
    cleaning->addWidget(busyIndicator(cleaning_));
    cleaning->addWidget(captionLabel(QStringLiteral("Cleaning up activity…"), cleaning_));
    row->addWidget(cleaning_);
    row->addStretch();
    applyRetention_ = new QPushButton(QStringLiteral("Apply"), status);
    applyRetention_->setObjectName("applyRetentionButton");
    connect(applyRetention_, &QPushButton::clicked, this, &SettingsWindow::saveRetention);
    row->addWidget(applyRetention_);
    return status;
}

// Every tab's form takes the size of the largest, so the window keeps one size whichever tab
// is shown; the window does not grow or shrink by hand.
void SettingsWindow::fitTabs() {
    QSize largest;
    for (int index = 0; index < tabs_->count(); ++index) {
        // Width and height are maximised separately, from an initial invalid size of -1 by -1.
        // Pages of 560×330, 560×620 and 560×280 give 560×620.
        largest = largest.expandedTo(tabs_->widget(index)->property(kFormSize).toSize());
    }
    for (int index = 0; index < tabs_->count(); ++index) {
        tabs_->widget(index)->setFixedSize(largest);
    }
    // Size hints are cached by the layouts, so they are dropped before the window's own minimum is
    // read; a stale hint would fix the window at a size that does not fit the enlarged pages.
    tabs_->updateGeometry();
    layout()->invalidate();
    setFixedSize(minimumSizeHint());
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reopening the window on the Activity tab changes no tab, so currentChanged does not reload
    // the field and this does. Spontaneous events come from the window system, such as a restore
    // from the minimised state, and must not discard a number being typed.
    if (!event->spontaneous() && tabs_->currentWidget() == activityTab_) {
        loadDays();
    }
}

void SettingsWindow::chooseAppearance(const QString& appearance) {
    // Demo mode applies the choice for this session but leaves the stored setting untouched.
    if (!model_.demo()) {
        QSettings(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"))
            .setValue(kAppearanceKey, appearance);
    }
    applyAppearance(appearance);
}

void SettingsWindow::loadDays() {
    // Replaces whatever is in the field, including an entry that was typed but not applied.
    days_->setText(QString::number(model_.retentionDays()));
}

void SettingsWindow::saveRetention() {
    // The button's enabled state doubles as the guard for Return: while activity is being cleaned
    // up or a scan runs, the key does nothing and the typed number stays.
    if (!applyRetention_->isEnabled()) {
        return;
    }
    const std::optional<std::int64_t> days = settingsInput::retentionDays(days_->text());
    // A refused entry leaves both the model and the field as they are, so the user can correct it
    // in place.
    if (!days) {
        activityMessage_->setText(QStringLiteral("Enter a whole number of days from 1 to 3,650."));
    } else {
        // applySettings takes the patterns and the days together, so the model's current patterns
        // are passed back unchanged; pattern edits not yet applied elsewhere are not picked up.
        model_.applySettings(model_.includedFilePatterns(), model_.excludedFilePatterns(), *days);
        activityMessage_->setText(QStringLiteral("Retention saved. Older events will be removed."));
    }
    activityMessage_->show();
}

// Recomputes the whole state from the model instead of tracking which signal came, so it can serve
// three signals and the constructor in any order.
void SettingsWindow::showActivityState() {
    const bool cleaning = model_.maintainingActivity();
    cleaning_->setVisible(cleaning);
    // Either activity blocks Apply, which is why scanningChanged is connected here as well; the
    // busy row stands for cleanup alone.
    applyRetention_->setEnabled(!cleaning && !model_.scanning());
    const std::optional<std::string>& failure = model_.retentionError();
    retentionError_->setText(failure ? QStringLiteral("Cleanup failed: ") + shownText(*failure)
                                     : QString());
    // Without a failure the label is emptied and hidden, so an old error disappears once the model
    // drops it.
    retentionError_->setVisible(failure.has_value());
}

} // namespace korvanta::gui
