/*
 * Shows the sheet that gathers a project, an environment, a program, a working folder and
 * arguments, and hands them to the model to launch. The pickers and file dialogs write the choices
 * into a few fields and then call `refresh`, which derives the labels, the delivery list and the
 * state of the Run button from those fields and the model. Model signals lead to the same refresh,
 * to the error line or to closing. The widgets must exist before the signals are connected, and
 * the starting values are set after that.
 */
#include "gui/LaunchEditor.h"

#include "gui/Panels.h"
#include "gui/PasswordDialog.h"
#include "gui/SheetStyle.h"
#include "gui/TextStyle.h"
#include "gui/WrappingText.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

namespace korvanta::gui {
namespace {

// The label of a chooser button: the chosen location's last component, or the invitation.
QString chosenLabel(const std::optional<std::string>& path) {
    if (!path) {
        return "Choose…";
    }
    // "/usr/bin/env" is shown as "env"; a path ending in a slash, such as "/opt/tools/", has an
    // empty last component and is shown whole.
    const std::string last = std::filesystem::path(*path).filename().native();
    return buttonText(shownText(last.empty() ? *path : last));
}

// The arguments as typed. The editor's plain text would turn no-break spaces into spaces; here
// only its line breaks (Enter between paragraphs, Shift+Enter within one) become line feeds.
QString typedArguments(const QPlainTextEdit& editor) {
    QString text = editor.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// Only a count of 1 takes the singular, so an empty selection reads "0 variables will be
// delivered".
QString deliveryText(std::size_t count) {
    return QString::number(count) + (count == 1 ? " variable" : " variables") +
           " will be delivered";
}

} // namespace

LaunchEditor::LaunchEditor(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("launchEditor");
    setWindowTitle("Run with an environment");
    setWindowModality(Qt::WindowModal);
    setMinimumSize(570, 625);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    auto* form = new QWidget(this);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 0, 20, 20);
    sections->addWidget(buildSettings());
    sections->addWidget(buildDelivery());
    sections->addStretch(1);
    layout->addWidget(form, 1);
    layout->addWidget(divider(this));
    layout->addWidget(buildFooter());
    // This has to follow the build functions, which create the pickers it connects to. Filling the
    // environment picker earlier therefore reached no handler, and `appear` sets the first real
    // state.
    connectModel();
    appear();
}

// There is no shell-style splitting or quoting: the line "--name x" is one argument with a space
// in it, and "a", an empty line and " b" give "a" and " b".
std::vector<std::string> LaunchEditor::arguments(const QString& text) {
    std::vector<std::string> result;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        result.push_back(line.toStdString());
    }
    return result;
}

QWidget* LaunchEditor::buildHeader() {
    auto* header = new QWidget(this);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(24, 24, 24, 24);
    lines->setSpacing(6);
    lines->addWidget(sheet::title("Run with an environment", header));
    QLabel* subtitle = sheet::caption("Deliver selected variables directly to a new process.",
                                      sheet::Tone::secondary, header);
    subtitle->setFont(font());
    lines->addWidget(subtitle);
    return header;
}

QPushButton* LaunchEditor::chooserButton(Choice choice, QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Push buttons in a dialog are auto-default, so a focused chooser would otherwise take the
    // Enter key from Run.
    button->setAutoDefault(false);
    button->setObjectName(choice == Choice::executable ? "executable" : "directory");
    button->setAccessibleName(choice == Choice::executable ? "Executable" : "Working folder");
    connect(button, &QPushButton::clicked, this, [this, choice] { choose(choice); });
    return button;
}

QWidget* LaunchEditor::buildSettings() {
    auto* box = new QGroupBox(this);
    auto* form = new QFormLayout(box);
    // This row stays hidden unless the model holds an error; `showError` sets both its text and
    // its visibility.
    error_ = sheet::failureLabel(box);
    error_->setObjectName("error");
    form->addRow(error_);

    projectPicker_ = new QComboBox(box);
    projectPicker_->setObjectName("project");
    projectPicker_->setAccessibleName("Project");
    form->addRow("Project", projectPicker_);
    scopePicker_ = new QComboBox(box);
    scopePicker_->setObjectName("scope");
    scopePicker_->setAccessibleName("Environment");
    // The rows follow the order of `scopes::all`, which the change handler uses to turn an index
    // back into a scope. `appear` uses the enum's value as the index, so the two orders must
    // agree.
    for (const EnvironmentScope scope : scopes::all) {
        scopePicker_->addItem(displayText(scopes::text(scope)));
    }
    form->addRow("Environment", scopePicker_);

    executableButton_ = chooserButton(Choice::executable, box);
    form->addRow("Executable", executableButton_);
    executablePath_ = new WrappingText(box);
    executablePath_->setObjectName("executablePath");
    useTextStyle(executablePath_, TextStyle::caption);
    executablePath_->useSecondaryColour();
    form->addRow(executablePath_);
    directoryButton_ = chooserButton(Choice::directory, box);
    form->addRow("Working folder", directoryButton_);

    form->addRow(sheet::caption("Arguments · one per line", sheet::Tone::secondary, box));
    arguments_ = new QPlainTextEdit(box);
    arguments_->setObjectName("arguments");
    arguments_->setAccessibleName("Arguments");
    arguments_->setFont(sheet::monospaced());
    arguments_->setFixedHeight(65);
    // Tab moves on to the next control instead of typing a tab character into the arguments.
    arguments_->setTabChangesFocus(true);
    form->addRow(arguments_);
    return box;
}

QWidget* LaunchEditor::buildDelivery() {
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 12, 0, 0);
    deliveryHeader_ = plainLabel({}, section);
    deliveryHeader_->setObjectName("deliveryHeader");
    column->addWidget(deliveryHeader_);
    auto* box = new QGroupBox(section);
    auto* rows = new QVBoxLayout(box);
    delivered_ = sheet::caption(QString(), sheet::Tone::primary, box);
    delivered_->setObjectName("delivered");
    delivered_->setFont(sheet::monospaced());
    rows->addWidget(delivered_);
    rows->addWidget(sheet::caption(
        "Uses a minimal base environment plus these variables. Standard input is closed and "
        "output is discarded. Do not place credentials in arguments.",
        sheet::Tone::secondary, box));
    rows->addWidget(sheet::caption(
        "Only launch code you trust. Scripts, dependencies, and child processes can access "
        "delivered secrets. Quitting Korvanta does not stop the launched process.",
        sheet::Tone::secondary, box));
    column->addWidget(box);
    return section;
}

QWidget* LaunchEditor::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 20, 20, 20);
    // The indicator and its text share one container, so `refresh` shows or hides them together.
    waiting_ = new QWidget(footer);
    waiting_->setObjectName("waiting");
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->addWidget(busyIndicator(waiting_));
    waitingText_ = sheet::caption("Waiting for authentication…", sheet::Tone::primary, waiting_);
    waitingText_->setObjectName("waitingText");
    waitingRow->addWidget(waitingText_);
    row->addWidget(waiting_);
    row->addStretch(1);
    cancel_ = new QPushButton("Cancel", footer);
    cancel_->setObjectName("cancel");
    // Cancel gives up auto-default too, so that Enter stays with Run, the default button, even
    // while Cancel has the focus.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &LaunchEditor::reject);
    row->addWidget(cancel_);
    // "&&": a single "&" would mark the R as a shortcut key and vanish from the label.
    run_ = new QPushButton("Authenticate && Run", footer);
    run_->setObjectName("run");
    run_->setDefault(true);
    connect(run_, &QPushButton::clicked, this, &LaunchEditor::run);
    row->addWidget(run_);
    return footer;
}

void LaunchEditor::connectModel() {
    // Picker rows and `projects_` run in parallel, so the index serves for both; -1, no choice,
    // becomes an empty project name. `fillProjects` blocks this signal while it rebuilds the two.
    connect(projectPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        project_ = index >= 0 ? projects_.at(static_cast<std::size_t>(index)) : std::string();
        refresh();
    });
    connect(scopePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 falls back to the first scope instead of reaching outside the array.
        scope_ = scopes::all.at(static_cast<std::size_t>(std::max(0, index)));
        refresh();
    });
    // A sheet that opened without any project takes the first one that appears.
    connect(&model_, &AppModel::variablesChanged, this, [this] {
        // A project already chosen is passed back in, so a change to the variables does not move
        // the user's choice.
        fillProjects(project_.empty() ? std::nullopt : std::optional(project_));
        refresh();
    });
    connect(&model_, &AppModel::authenticatingChanged, this, &LaunchEditor::refresh);
    connect(&model_, &AppModel::auditFailureChanged, this, &LaunchEditor::refresh);
    connect(&model_, &AppModel::errorChanged, this, &LaunchEditor::showError);
    // A started process ends the sheet's job.
    connect(&model_, &AppModel::showingLaunchChanged, this, [this] {
        // When `done` clears the flag itself, the dialog is already hidden, so the visibility test
        // keeps this from accepting a second time.
        if (!model_.showingLaunch() && isVisible()) {
            accept();
        }
    });
}

void LaunchEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and must not wipe what the user has entered.
    if (!event->spontaneous()) {
        appear();
    }
}

// Runs at construction and again at each show that the program asks for, so no earlier choice or
// error carries over. The scope is set along with its picker because an unchanged index emits no
// signal; for the same reason the closing `refresh` is called directly. A refresh set off midway
// by the picker may still see old fields, and the last one corrects that.
void LaunchEditor::appear() {
    model_.clearError();
    scope_ = EnvironmentScope::development;
    scopePicker_->setCurrentIndex(static_cast<int>(scope_));
    executable_.reset();
    directory_.reset();
    arguments_->clear();
    fillProjects(std::nullopt);
    refresh();
    showError();
}

// With projects "a" and "b", keeping "b" selects row 1, keeping a vanished "c" leaves `project_`
// as "c" with row -1, and keeping nothing selects "a" at row 0. Callers refresh afterwards, since
// the picker stays silent here.
void LaunchEditor::fillProjects(const std::optional<std::string>& keep) {
    projects_ = model_.projects();
    project_ = keep.value_or(projects_.empty() ? std::string() : projects_.front());
    const auto chosen = std::find(projects_.begin(), projects_.end(), project_);
    // Clearing and refilling the picker would otherwise emit index changes, and the handler would
    // overwrite the `project_` just chosen.
    const QSignalBlocker blocker(projectPicker_);
    projectPicker_->clear();
    for (const std::string& project : projects_) {
        projectPicker_->addItem(shownText(project));
    }
    projectPicker_->setCurrentIndex(
        chosen == projects_.end() ? -1 : static_cast<int>(chosen - projects_.begin()));
}

// The standard open panel, shown over the sheet without blocking the event loop; cancelling
// it clears the previous choice.
void LaunchEditor::choose(Choice choice) {
    const bool executable = choice == Choice::executable;
    // The dialog is on the heap because `open` returns immediately; the handler below disposes of
    // it.
    auto* dialog =
        new QFileDialog(this, executable ? "Choose executable" : "Choose working folder");
    dialog->setObjectName("chooser");
    dialog->resize(kChooserSize);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(executable ? QFileDialog::ExistingFile : QFileDialog::Directory);
    if (!executable) {
        dialog->setOption(QFileDialog::ShowDirsOnly);
    }
    // Accepting and cancelling both arrive here. The name is encoded into the file system's own
    // 8-bit form, and deletion is deferred because the dialog is still emitting this signal.
    connect(dialog, &QFileDialog::finished, this, [this, dialog, choice](int result) {
        const QStringList files = dialog->selectedFiles();
        std::optional<std::string> chosen;
        if (result == QDialog::Accepted && !files.isEmpty()) {
            chosen = QFile::encodeName(files.constFirst()).toStdString();
        }
        dialog->deleteLater();
        setChoice(choice, std::move(chosen));
    });
    dialog->open();
}

// An empty `path` unsets the choice, and the refresh then disables Run again.
void LaunchEditor::setChoice(Choice choice, std::optional<std::string> path) {
    (choice == Choice::executable ? executable_ : directory_) = std::move(path);
    refresh();
}

// Both the project and the scope must match exactly. A project with no record left therefore gives
// an empty list, which in turn blocks Run.
std::vector<VariableMetadata> LaunchEditor::selected() const {
    std::vector<VariableMetadata> result;
    for (const VariableMetadata& variable : model_.variables()) {
        if (variable.project == project_ && variable.scope == scope_) {
            result.push_back(variable);
        }
    }
    return result;
}

// Everything visible here is recomputed from the fields and the model, so any code that changes a
// choice has to call this afterwards. It is also the one place that decides whether Run is
// enabled, a decision `run` relies on.
void LaunchEditor::refresh() {
    executableButton_->setText(chosenLabel(executable_));
    executablePath_->setSource(executable_ ? *executable_ : std::string());
    executablePath_->setVisible(executable_.has_value());
    // The folder's whole path, its middle left out where it is too long; all of it in the
    // tooltip.
    const QString folder = directory_ ? shownText(*directory_) : QString();
    // The width limit is 44 average characters of the button's font: at 7 pixels each, 308 pixels.
    directoryButton_->setText(
        directory_
            ? buttonText(directoryButton_->fontMetrics().elidedText(
                  folder, Qt::ElideMiddle, directoryButton_->fontMetrics().averageCharWidth() * 44))
            : chosenLabel(directory_));
    directoryButton_->setToolTip(directory_ ? plainToolTip(folder) : QString());

    const std::vector<VariableMetadata> variables = selected();
    deliveryHeader_->setText(deliveryText(variables.size()));
    QStringList names;
    for (const VariableMetadata& variable : variables) {
        names.append(shownText(variable.name));
    }
    delivered_->setText(names.join(", "));

    const bool authenticating = model_.authenticating();
    waiting_->setVisible(authenticating);
    const std::string& backOff = model_.authenticationBackOff();
    // A back-off message from the model, when there is one, takes the place of the usual waiting
    // text.
    waitingText_->setText(backOff.empty() ? QStringLiteral("Waiting for authentication…")
                                          : QString::fromStdString(backOff));
    // Matches `reject`, which refuses to close the sheet while an authentication is pending.
    cancel_->setEnabled(!authenticating);
    // A Run button that cannot be used says why.
    QString blocked;
    // The first reason that applies wins, so the order is a priority: in demo mode with no program
    // chosen, the tooltip speaks of demo mode. An empty `blocked` is what enables Run, so a new
    // condition needs a text as well.
    if (model_.demo()) {
        blocked = QStringLiteral("Demo mode never launches processes.");
    } else if (model_.auditFailure()) {
        blocked = QStringLiteral("The activity log cannot be written, so nothing is launched.");
    } else if (!executable_) {
        blocked = QStringLiteral("Choose a program first.");
    } else if (!directory_) {
        blocked = QStringLiteral("Choose a working folder first.");
    } else if (variables.empty()) {
        blocked = QStringLiteral("This project has no variables in this environment.");
    } else if (authenticating) {
        blocked = QStringLiteral("Waiting for authentication.");
    }
    run_->setEnabled(blocked.isEmpty());
    run_->setToolTip(blocked);
}

// Without an error the label is emptied and hidden, so its row shows no stale message.
void LaunchEditor::showError() {
    const std::optional<std::string>& error = model_.error();
    error_->setText(error ? shownText(*error) : QString());
    error_->setVisible(error.has_value());
}

void LaunchEditor::run() {
    // The two optionals are dereferenced below, so they are tested here directly; the button's
    // state stands for the remaining conditions, such as demo mode or a pending authentication.
    if (!executable_ || !directory_ || !run_->isEnabled()) {
        return;
    }
    // The announcement is made before the launch request and names the project and environment,
    // starting "launching shop / " for a project called "shop".
    announceAuthentication(QStringLiteral("launching ") + shownText(project_) +
                           QStringLiteral(" / ") + displayText(scopes::text(scope_)));
    // The sheet stays open after this call. It closes when the model clears its showing flag, and
    // an error reported by the model appears in the sheet instead.
    model_.launch(*executable_, *directory_, arguments(typedArguments(*arguments_)), project_,
                  scope_);
}

// Escape, the Cancel button and closing the window all pass through here, so returning early keeps
// the sheet open for each of them.
void LaunchEditor::reject() {
    // The pending prompt has to be answered or cancelled first.
    if (model_.authenticating()) {
        return;
    }
    QDialog::reject();
}

// Accepting and rejecting both end here. The base call comes first so that the dialog is hidden
// before the flag changes, and the test skips the call when the model has already cleared the
// flag.
void LaunchEditor::done(int result) {
    QDialog::done(result);
    if (model_.showingLaunch()) {
        model_.setShowingLaunch(false);
    }
}

} // namespace korvanta::gui
