/*
 * Edits the model's include and exclude patterns as text, one pattern per line. Text flows from
 * the model into the fields through loadRules and back through save, which parses and checks both
 * fields before it calls applySettings. Edits exist only in the fields until then, and any reload
 * from the model replaces them. The model's scan and maintenance signals decide when Apply is
 * available.
 */
#include "gui/FileCoverageEditor.h"

#include "gui/PageText.h"
#include "gui/SettingsInput.h"
#include "gui/TextStyle.h"
#include "scanner/ScanOptions.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QVBoxLayout>

namespace korvanta::gui {
namespace {

// The returned layout has no parent until buildFields adds it to its own.
QLayout* labelled(const QString& title, QWidget* field, QWidget* parent) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(title, parent));
    layout->addWidget(field);
    return layout;
}

} // namespace

FileCoverageEditor::FileCoverageEditor(AppModel& model, Layout layout, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("fileCoverageEditor");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Creates both pattern fields, which loadRules below writes to, so it has to come before that
    // call.
    column->addLayout(buildFields(layout));
    column->addWidget(secondaryCaption(
        QStringLiteral("One file name or wildcard pattern per line. Patterns match file names in "
                       "any selected folder, are case-sensitive, and support * and ?. Exclusions "
                       "win, including for explicitly selected files. Explicitly selected files "
                       "do not need an include rule."),
        this));
    column->addWidget(secondaryCaption(
        QStringLiteral("Templates such as .env.example are excluded by default and read only "
                       "for real credentials. Remove a rule to include its files. Changes clear "
                       "the current inventory; scan again to refresh it."),
        this));

    auto* buttons = new QHBoxLayout;
    auto* restore = new QPushButton(QStringLiteral("Restore Defaults"), this);
    restore->setObjectName("restoreDefaultsButton");
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName("applyCoverageButton");
    buttons->addWidget(restore);
    buttons->addStretch();
    buttons->addWidget(apply_);
    column->addLayout(buttons);

    scanningNote_ = secondaryCaption(
        QStringLiteral("Finish or stop the current scan before applying changes."), this);
    scanningNote_->setObjectName("coverageScanningNote");
    column->addWidget(scanningNote_);
    message_ = captionLabel({}, this);
    message_->setObjectName("coverageMessage");
    column->addWidget(message_);

    connect(restore, &QPushButton::clicked, this, &FileCoverageEditor::restoreDefaults);
    connect(apply_, &QPushButton::clicked, this, &FileCoverageEditor::save);
    // A change to either list reloads both fields, so unsaved text in the other one is lost too.
    connect(&model_, &AppModel::includedFilePatternsChanged, this, &FileCoverageEditor::loadRules);
    connect(&model_, &AppModel::excludedFilePatternsChanged, this, &FileCoverageEditor::loadRules);
    connect(&model_, &AppModel::scanningChanged, this, &FileCoverageEditor::showScanState);
    connect(&model_, &AppModel::maintainingActivityChanged, this,
            &FileCoverageEditor::showScanState);
    // The signals report later changes only, so the fields, the message and the button get their
    // first state by hand.
    loadRules();
    showMessage({});
    showScanState();
}

QLayout* FileCoverageEditor::buildFields(Layout layout) {
    includes_ = patternField("includePatterns", QStringLiteral("Included file names"));
    excludes_ = patternField("excludePatterns", QStringLiteral("Excluded file names"));
    QBoxLayout* fields = nullptr;
    if (layout == Layout::sideBySide) {
        fields = new QHBoxLayout;
        fields->setSpacing(16);
    } else {
        fields = new QVBoxLayout;
    }
    fields->addLayout(labelled(QStringLiteral("Include"), includes_, this));
    fields->addLayout(labelled(QStringLiteral("Exclude"), excludes_, this));
    fields->setAlignment(Qt::AlignTop);
    return fields;
}

QPlainTextEdit* FileCoverageEditor::patternField(const char* name, const QString& accessibleName) {
    auto* field = new QPlainTextEdit(this);
    field->setObjectName(name);
    field->setAccessibleName(accessibleName);
    field->setFont(monospacedFont(field->font()));
    field->setFixedHeight(130);
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the
    // field.
    field->setTabChangesFocus(true);
    return field;
}

void FileCoverageEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // keeps unsaved edits. Being shown by the program starts again from the model's rules.
    if (!event->spontaneous()) {
        loadRules();
    }
}

// Leaves the message alone, so a reload does not wipe the result of a save.
void FileCoverageEditor::loadRules() {
    includes_->setPlainText(settingsInput::joinedLines(model_.includedFilePatterns()));
    excludes_->setPlainText(settingsInput::joinedLines(model_.excludedFilePatterns()));
}

// Fills the fields without touching the model: the defaults take effect with Apply. The message
// goes because it spoke of the earlier text.
void FileCoverageEditor::restoreDefaults() {
    includes_->setPlainText(settingsInput::joinedLines(ScanOptions::defaultIncludes()));
    excludes_->setPlainText(settingsInput::joinedLines(ScanOptions::defaultExcludes()));
    showMessage({});
}

// The raw text keeps no-break spaces, which the plain text would turn into spaces; the
// patterns are split at every kind of line break anyway.
void FileCoverageEditor::save() {
    // Both fields are read into local lists before the model is called, so a reload set off by its
    // change signals cannot alter what is being saved.
    std::vector<std::string> includes = settingsInput::patterns(includes_->document()->toRawText());
    std::vector<std::string> excludes = settingsInput::patterns(excludes_->document()->toRawText());
    // On refusal the model keeps its rules and the fields keep their text, ready to be corrected.
    if (!settingsInput::acceptablePatterns(includes, excludes)) {
        showMessage(QStringLiteral(
            "Enter at least one include pattern. Use file names, without folder paths."));
        return;
    }
    // applySettings takes the retention together with the patterns, so the current value is handed
    // back unchanged.
    model_.applySettings(std::move(includes), std::move(excludes), model_.retentionDays());
    showMessage(QStringLiteral("Saved. Scan your sources to refresh the inventory."));
}

// An empty text hides the label, so that it takes no room in the column.
void FileCoverageEditor::showMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
}

void FileCoverageEditor::showScanState() {
    // Activity maintenance blocks Apply as a scan does, but the note speaks of a scan and stays
    // hidden then. Typing and Restore Defaults remain possible in both cases.
    apply_->setEnabled(!model_.scanning() && !model_.maintainingActivity());
    scanningNote_->setVisible(model_.scanning());
}

} // namespace korvanta::gui
