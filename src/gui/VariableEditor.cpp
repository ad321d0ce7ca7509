/*
 * Builds and runs the form that turns one editor request into a call to the model's save. The
 * constructor fixes the mode from the request, builds the widgets, connects the model and then
 * fills the fields; the order matters, since connecting and filling both use widgets the build
 * methods create. Edits to the name, project or type run refresh, which works out the hints and
 * the Save button's state afresh. Saving tests the same conditions again, hands the fields to the
 * model and closes the sheet if the model reports success. Closing wipes the value field and
 * withdraws the request if the model still holds it.
 */
#include "gui/VariableEditor.h"

#include "gui/Icons.h"
#include "gui/SecretField.h"
#include "gui/SegmentButton.h"
#include "gui/SheetStyle.h"
#include "gui/TextStyle.h"
#include "inventory/NameHeuristics.h"
#include "launch/ActingNames.h"
#include "records/Validation.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

namespace korvanta::gui {
namespace {

// Counted in graphemes by characterCount, not in UTF-16 units: a project of 80 passes, one of 81
// does not.
constexpr int kMaxProjectCharacters = 80;

// Tests `existing` before `observation`, the same order in which the constructor picks the mode,
// so title and mode agree even for a request that holds both.
QString titleFor(const EditorRequest& request) {
    if (request.existing) {
        return "Replace variable value";
    }
    return request.observation ? "Save a copy to your vault" : "New variable";
}

// User-perceived characters, as the vault counts them.
int characterCount(const QString& text) {
    // Each boundary found after the start closes one grapheme, so an "e" followed by a combining
    // accent counts as 1 where QString::size() gives 2. Empty text has no next boundary and counts
    // 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

bool validName(const QString& name) {
    return Validation::validName(name.toStdString());
}

// A path's component for display; file names are bytes and need not be UTF-8.
QString component(const std::filesystem::path& path) {
    // The native bytes go straight to shownText, which copes with ill-formed UTF-8.
    return shownText(path.filename().native());
}

QString sourceText(const Observation& observation) {
    return component(observation.source()) + ":" + QString::number(observation.line);
}

QPushButton* segment(const QString& text, QWidget* parent) {
    return new SegmentButton(text, parent);
}

} // namespace

// mode_ is chosen from request_, which the class declares before it and which is therefore already
// set. The `request` parameter has been moved from by then and must not be read.
VariableEditor::VariableEditor(AppModel& model, EditorRequest request, QWidget* parent)
    : QDialog(parent), model_(model), request_(std::move(request)),
      mode_(request_.existing      ? Mode::replace
            : request_.observation ? Mode::copy
                                   : Mode::create) {
    setObjectName("variableEditor");
    setWindowTitle(titleFor(request_));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(540, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(buildForm(), 1);
    layout->addWidget(divider(this));
    layout->addWidget(buildFooter());
    connectModel();
    // Fills the sheet before it is first shown. showEvent does it again for each presentation.
    appear();
}

QWidget* VariableEditor::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(12);
    auto* icon = new SymbolLabel("key", 28, SymbolTone::accent, header);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    QLabel* title = sheet::title(titleFor(request_), header);
    title->setObjectName("title");
    lines->addWidget(title);
    QLabel* note = sheet::caption(model_.demo() ? "Saved in memory for this demo."
                                                : "Saved locally in your login keyring.",
                                  sheet::Tone::secondary, header);
    note->setObjectName("storageNote");
    lines->addWidget(note);
    row->addLayout(lines, 1);
    return header;
}

QWidget* VariableEditor::buildForm() {
    auto* form = new QWidget(this);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 0, 20, 20);
    error_ = sheet::failureLabel(form);
    error_->setObjectName("error");
    column->addWidget(error_);
    column->addWidget(buildFields());
    column->addWidget(buildValueSection());
    column->addStretch(1);
    return form;
}

// Create leaves all four fields open, copy locks the name, and replace locks all four so that the
// value alone can change.
QWidget* VariableEditor::buildFields() {
    auto* box = new QGroupBox(this);
    auto* form = new QFormLayout(box);
    name_ = new QLineEdit(box);
    name_->setObjectName("name");
    name_->setPlaceholderText("API_KEY");
    name_->setFont(sheet::monospaced());
    name_->setAccessibleName("Name");
    name_->setEnabled(mode_ == Mode::create);
    form->addRow("Name", name_);
    // Right under the field it is about.
    nameHint_ = sheet::caption("Use letters, numbers, and underscores.", sheet::Tone::warning, box);
    nameHint_->setObjectName("nameHint");
    nameHint_->setVisible(false);
    form->addRow(QString(), nameHint_);
    actingNote_ = sheet::caption(QString(), sheet::Tone::warning, box);
    actingNote_->setObjectName("actingNote");
    actingNote_->setVisible(false);
    form->addRow(QString(), actingNote_);

    project_ = new QLineEdit(box);
    project_->setObjectName("project");
    project_->setPlaceholderText("My project");
    project_->setAccessibleName("Project");
    form->addRow("Project", project_);

    scope_ = new QComboBox(box);
    scope_->setObjectName("scope");
    scope_->setAccessibleName("Environment");
    // appear selects an item by the scope's enum number, while scope() reads the index back as a
    // position in scopes::all. The enum numbers therefore have to match the positions in that
    // list.
    for (const EnvironmentScope scope : scopes::all) {
        scope_->addItem(displayText(scopes::text(scope)));
    }
    form->addRow("Environment", scope_);

    auto* segments = new QWidget(box);
    segments->setObjectName("kind");
    segments->setAccessibleName("Type");
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    kinds_ = new QButtonGroup(segments);
    for (const VariableKind kind : kinds::all) {
        QPushButton* button = segment(displayText(kinds::text(kind)), segments);
        button->setObjectName(kind == VariableKind::secret ? "kindSecret" : "kindConfig");
        // The button's id is the kind's enum number, which setKind and kind() use to find it
        // again.
        kinds_->addButton(button, static_cast<int>(kind));
        row->addWidget(button);
    }
    row->addStretch(1);
    form->addRow("Type", segments);

    const bool editable = mode_ != Mode::replace;
    project_->setEnabled(editable);
    scope_->setEnabled(editable);
    segments->setEnabled(editable);
    return box;
}

// In copy mode no value field is made and value_ stays null, so code that uses it elsewhere tests
// it first. The mode also guarantees that the request holds an observation to dereference.
QWidget* VariableEditor::buildValueSection() {
    auto* box = new QGroupBox(this);
    auto* column = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    column->addLayout(form);
    if (mode_ == Mode::copy) {
        QLabel* source = plainLabel(sourceText(*request_.observation), box);
        source->setObjectName("source");
        form->addRow("Source", source);
        column->addWidget(sheet::caption(
            "The literal value is read again when you save. If the file has changed, import "
            "stops so you can review a fresh scan.",
            sheet::Tone::secondary, box));
    } else {
        const QString label = mode_ == Mode::replace ? "New value" : "Value";
        value_ = new QLineEdit(box);
        value_->setObjectName("value");
        value_->setEchoMode(QLineEdit::Password);
        value_->setPlaceholderText("Enter a value");
        value_->setAccessibleName(label);
        addEchoToggle(*value_, QStringLiteral("value"));
        form->addRow(label, value_);
    }
    kindNote_ = sheet::caption(QString(), sheet::Tone::secondary, box);
    kindNote_->setObjectName("kindNote");
    column->addWidget(kindNote_);
    if (mode_ == Mode::copy) {
        column->addWidget(sheet::caption("Your source file will remain unchanged. Remove "
                                         "plaintext copies only after updating and verifying "
                                         "their consumers.",
                                         sheet::Tone::secondary, box));
    }
    return box;
}

QWidget* VariableEditor::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 20, 20, 20);
    row->addStretch(1);
    auto* cancel = new QPushButton("Cancel", footer);
    cancel->setObjectName("cancel");
    // Push buttons in a QDialog are auto-default, and such a button takes over Enter while it has
    // the focus. Turning that off keeps Save as the default.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    save_ = new QPushButton("Save Variable", footer);
    save_->setObjectName("save");
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &VariableEditor::save);
    row->addWidget(save_);
    return footer;
}

// Needs the fields to exist already. Scope and value are not watched, because nothing refresh
// works out depends on them.
void VariableEditor::connectModel() {
    connect(name_, &QLineEdit::textChanged, this, &VariableEditor::refresh);
    connect(project_, &QLineEdit::textChanged, this, &VariableEditor::refresh);
    // Switching the type toggles two buttons, so refresh can run twice; it recomputes everything
    // from the fields, so the repeat changes nothing.
    connect(kinds_, &QButtonGroup::idToggled, this, &VariableEditor::refresh);
    connect(&model_, &AppModel::auditFailureChanged, this, &VariableEditor::refresh);
    connect(&model_, &AppModel::errorChanged, this, &VariableEditor::showError);
    // The sheet goes when its request is withdrawn or replaced by another one.
    connect(&model_, &AppModel::editorChanged, this, [this] {
        // The visibility test also keeps done from being entered again: it hides the sheet before
        // it clears the request, so a change signalled by that finds the sheet hidden.
        if (isVisible() && (!model_.editor() || model_.editor()->id != request_.id)) {
            reject();
        }
    });
}

void VariableEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Filling the fields again then would discard what has been typed.
    if (event->spontaneous()) {
        return;
    }
    appear();
    // The first enabled field gets the focus: the name in create mode, the project in copy mode
    // and the value in replace mode. The null test covers copy mode, which has no value field.
    for (QWidget* field : {static_cast<QWidget*>(name_), static_cast<QWidget*>(project_),
                           static_cast<QWidget*>(value_)}) {
        if (field && field->isEnabled()) {
            field->setFocus();
            break;
        }
    }
}

void VariableEditor::appear() {
    // Without this, showError below would present an error left in the model from earlier.
    model_.clearError();
    QString name;
    QString project;
    EnvironmentScope scope = EnvironmentScope::development;
    VariableKind kind = VariableKind::secret;
    // A replacement takes all four fields from the stored variable. A copy takes the name from the
    // scan and guesses project and type, and a new variable starts with the model's first project,
    // if there is one. Whatever a branch leaves alone keeps the defaults above, development and
    // secret.
    if (request_.existing) {
        name = displayText(request_.existing->name);
        project = displayText(request_.existing->project);
        scope = request_.existing->scope;
        kind = request_.existing->kind;
    } else if (request_.observation) {
        name = displayText(request_.observation->name);
        // The folder that holds the file is the suggested project: "/srv/shop/.env" gives "shop".
        project = component(std::filesystem::path(request_.observation->source()).parent_path());
        kind = NameHeuristics::isSecret(request_.observation->name) ? VariableKind::secret
                                                                    : VariableKind::config;
    } else if (const std::vector<std::string> projects = model_.projects(); !projects.empty()) {
        project = displayText(projects.front());
    }
    name_->setText(name);
    project_->setText(project);
    scope_->setCurrentIndex(static_cast<int>(scope));
    setKind(kind);
    // A value typed in an earlier presentation must not reappear in this one.
    if (value_) {
        wipeField(*value_);
    }
    // Called directly because setText emits no textChanged when the text stays the same, as with
    // an empty name on a new sheet.
    refresh();
    showError();
}

void VariableEditor::setKind(VariableKind kind) {
    kinds_->button(static_cast<int>(kind))->setChecked(true);
}

VariableKind VariableEditor::kind() const {
    // Anything but a checked config button counts as secret, including no checked button at all,
    // for which checkedId is -1.
    return kinds_->checkedId() == static_cast<int>(VariableKind::config) ? VariableKind::config
                                                                         : VariableKind::secret;
}

EnvironmentScope VariableEditor::scope() const {
    // A combo box without a selection reports -1, which becomes 0 here. Cast unchanged, it would
    // be a huge index and at() would throw.
    return scopes::all.at(static_cast<std::size_t>(std::max(0, scope_->currentIndex())));
}

// Decides whether Save is enabled and is tested again by save. A project of spaces alone fails,
// since save would trim it to nothing.
bool VariableEditor::valid() const {
    const QString project = project_->text();
    return validName(name_->text()) && !project.trimmed().isEmpty() &&
           characterCount(project) <= kMaxProjectCharacters;
}

void VariableEditor::refresh() {
    // An empty name is not flagged, so a new sheet opens without a warning, yet valid() still
    // keeps Save disabled.
    const bool badName = !name_->text().isEmpty() && !validName(name_->text());
    nameHint_->setVisible(badName);
    // Gives screen readers the same hint, tied to the field itself, and removes it once the name
    // is valid.
    name_->setAccessibleDescription(badName ? nameHint_->text() : QString());
    const std::string name = name_->text().toStdString();
    const auto effect = actingNames::effectOf(name);
    // The note informs and does not block: it plays no part in enabling Save.
    actingNote_->setVisible(effect.has_value());
    actingNote_->setText(effect ? QString::fromStdString(actingNames::notice(name, *effect))
                                : QString());
    save_->setEnabled(valid() && !model_.auditFailure());
    kindNote_->setText(kind() == VariableKind::secret
                           ? "Secret values stay hidden after saving. You can replace them later "
                             "without revealing the old value."
                           : "Config values may be viewed briefly after system authentication. "
                             "Use Secret for credentials.");
}

void VariableEditor::showError() {
    const std::optional<std::string>& error = model_.error();
    error_->setText(error ? shownText(*error) : QString());
    error_->setVisible(error.has_value());
}

void VariableEditor::save() {
    // Tested here as well, so that storing does not depend on the button's state being up to date.
    if (!valid() || model_.auditFailure()) {
        return;
    }
    const std::string name = name_->text().toStdString();
    const std::string project = project_->text().trimmed().toStdString();
    bool stored = false;
    if (value_) {
        // The Secret has to outlive the call, because its view is what the model receives. The
        // block ends its life before the sheet closes.
        const Secret value = secretText(*value_);
        stored = model_.save(request_, name, project, scope(), kind(), value.view());
    } else {
        // A copy's value is read from its source file again by the model.
        stored = model_.save(request_, name, project, scope(), kind(), {});
    }
    // The sheet stays open with its fields intact so the user can try again. An error set by the
    // model arrives through errorChanged.
    if (!stored) {
        return;
    }
    // accept clears the request, and the sheet's owner may drop the sheet in response. The local
    // reference lets the last step run without touching a member.
    AppModel& model = model_;
    accept();
    model.setPage(Page::vault);
}

// Both accept and reject end here, so the value is wiped whether the sheet was saved or cancelled.
void VariableEditor::done(int result) {
    if (value_) {
        wipeField(*value_);
    }
    QDialog::done(result);
    // When another request has already replaced this one, the model's editor is left alone;
    // clearing it would withdraw the newer request.
    if (model_.editor() && model_.editor()->id == request_.id) {
        model_.setEditor(std::nullopt);
    }
}

} // namespace korvanta::gui
