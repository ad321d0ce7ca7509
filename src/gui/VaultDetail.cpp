/*
 * Builds the side pane for one vault record and keeps it in step with the model. showRecord stores
 * a copy of the record, fills in its facts and ends in refresh, which works out what is visible
 * and enabled from that copy, the revealed value, the authentication state and the audit failure.
 * Three model signals lead to refresh as well, so a button only asks the model and the pane
 * follows when the model reports a change. Deleting first passes through a confirmation that does
 * not block the page.
 */
#include "gui/VaultDetail.h"

#include "gui/DeleteConfirmation.h"
#include "gui/Icons.h"
#include "gui/PageText.h"
#include "gui/PasswordDialog.h"
#include "gui/TextStyle.h"
#include "gui/WrappingText.h"

#include <QAccessible>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanta::gui {
namespace {

// The mask has sixteen bullets whatever the value, so it does not give away the value's length.
const QString kMask = QString(16, QChar(0x2022));

// The object name is more than a label: VaultPage finds the reveal, replace and delete buttons by
// it to attach its actions, so a name changed here must change there too.
QPushButton* symbolButton(std::string_view symbol, const QString& title, const char* name,
                          QWidget* parent) {
    auto* button = new QPushButton(symbolIcon(symbol), title, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

VaultDetail::VaultDetail(AppModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    setObjectName("vaultDetail");
    setWidgetResizable(true);
    // With the bar there from the start, the width left for wrapping stays the same when a long
    // value makes the column taller than the pane.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every text wraps inside the pane; nothing is ever reached by scrolling sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(220);
    setMaximumWidth(325);

    auto* column = new QWidget(this);
    column->setBackgroundRole(QPalette::Base);
    column->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(18);

    kind_ = secondaryCaption({}, column);
    kind_->setObjectName("detailKind");
    layout->addWidget(kind_);
    name_ = new WrappingText(column, WrappingText::Interaction::selectable);
    name_->setObjectName("detailName");
    useMonospaced(name_);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    layout->addWidget(name_);

    // Both builders fetch the layout back from the column and append to it. The layout must
    // therefore be set on the column before they run, and their order is the order on screen.
    buildValueBlock(column);
    layout->addWidget(divider(column));
    buildFacts(column);
    layout->addStretch();
    setWidget(column);

    // The pane has no timer of its own: a value disappears when the model reports a change and
    // refresh no longer finds this record revealed.
    connect(&model_, &AppModel::revealedChanged, this, &VaultDetail::refresh);
    connect(&model_, &AppModel::authenticatingChanged, this, &VaultDetail::refresh);
    connect(&model_, &AppModel::auditFailureChanged, this, &VaultDetail::refresh);
}

// Creates the widgets of both states at once, the value with its hide button and the mask with its
// reveal button or note. Switching only changes their visibility, so the pointers stay valid for
// as long as the pane lives.
void VaultDetail::buildValueBlock(QWidget* column) {
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    revealedValue_ = new WrappingText(column, WrappingText::Interaction::selectable);
    revealedValue_->setObjectName("revealedValue");
    revealedValue_->setAccessibleName(QStringLiteral("Revealed value"));
    useMonospaced(revealedValue_);
    layout->addWidget(revealedValue_);
    hideButton_ =
        symbolButton("eye.slash", QStringLiteral("Hide Value"), "hideValueButton", column);
    connect(hideButton_, &QPushButton::clicked, &model_, &AppModel::hideValues);
    layout->addWidget(hideButton_, 0, Qt::AlignLeft);

    mask_ = plainLabel(kMask, column);
    mask_->setObjectName("valueMask");
    mask_->setAccessibleName(QStringLiteral("Value hidden"));
    useMonospaced(mask_);
    QFont large = mask_->font();
    large.setPointSizeF(large.pointSizeF() * 1.25);
    mask_->setFont(large);
    useSecondaryColour(mask_);
    layout->addWidget(mask_);
    revealButton_ =
        symbolButton("eye", QStringLiteral("View for 20 Seconds"), "revealButton", column);
    // item_ is read at the click, not when the connection is made, so the button acts on the
    // record the pane shows by then.
    connect(revealButton_, &QPushButton::clicked, this, [this] {
        announceAuthentication(QStringLiteral("revealing ") + shownText(item_.name));
        model_.reveal(item_);
    });
    layout->addWidget(revealButton_, 0, Qt::AlignLeft);
    revealStatus_ = secondaryCaption({}, column);
    revealStatus_->setObjectName("revealStatus");
    layout->addWidget(revealStatus_);
    secretNote_ = secondaryCaption(
        QStringLiteral(
            "This secret can be replaced or delivered to a process. It cannot be revealed here."),
        column);
    secretNote_->setObjectName("secretNote");
    layout->addWidget(secretNote_);
}

void VaultDetail::buildFacts(QWidget* column) {
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    auto* facts = new QFormLayout;
    facts->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    project_ = new WrappingText(column);
    project_->setObjectName("detailProject");
    environment_ = plainLabel({}, column);
    environment_->setObjectName("detailEnvironment");
    facts->addRow(QStringLiteral("Project"), project_);
    facts->addRow(QStringLiteral("Environment"), environment_);
    layout->addLayout(facts);

    auto* updated = new QVBoxLayout;
    updated->setSpacing(2);
    updated->addWidget(secondaryCaption(QStringLiteral("Last updated"), column));
    updated_ = captionLabel({}, column);
    updated_->setObjectName("detailUpdated");
    updated->addWidget(updated_);
    layout->addLayout(updated);

    replaceButton_ =
        symbolButton("pencil", QStringLiteral("Replace Value…"), "replaceValueButton", column);
    // A request that carries an existing record is about changing that one; the New Variable
    // button of the empty page sends a request without it.
    connect(replaceButton_, &QPushButton::clicked, this, [this] {
        EditorRequest request;
        request.existing = item_;
        model_.setEditor(std::move(request));
    });
    layout->addWidget(replaceButton_, 0, Qt::AlignLeft);
    deleteButton_ = symbolButton("trash", QStringLiteral("Delete from Vault…"),
                                 "deleteFromVaultButton", column);
    connect(deleteButton_, &QPushButton::clicked, this, &VaultDetail::confirmDelete);
    layout->addWidget(deleteButton_, 0, Qt::AlignLeft);
}

void VaultDetail::showRecord(const VariableMetadata& record) {
    // Must run before item_ is overwritten. If record A is revealed and B is shown next, wasShown_
    // would still be true, and refresh would announce that B is hidden again although B was never
    // shown. The same record shown anew, say after an edit, keeps its status line.
    if (record.id != item_.id) {
        wasShown_ = false;
        revealStatus_->clear();
        revealStatus_->setAccessibleName({});
    }
    item_ = record;
    kind_->setText(displayText(kinds::text(record.kind)));
    name_->setSource(record.name);
    project_->setSource(record.project);
    environment_->setText(displayText(scopes::text(record.scope)));
    updated_->setText(shortDateTime(record.updatedAt));
    refresh();
}

void VaultDetail::refresh() {
    const std::optional<RevealedValue>& revealed = model_.revealed();
    // A value revealed for another record counts as hidden here.
    const bool shown = revealed && revealed->id == item_.id;
    const bool config = item_.kind == VariableKind::config;
    const bool refused = model_.auditFailure().has_value();
    // The button that started a reveal gives its place to "Hide Value", and back: the keyboard
    // focus follows it instead of jumping to whatever comes next.
    const QWidget* focused = window()->focusWidget();
    // Read before the buttons change, because Qt moves the focus away from a widget that is hidden
    // or disabled. The flag outlasts this call: while authentication runs the reveal button is
    // disabled, so the focus waits for a later refresh that finds a usable button.
    keepFocus_ = keepFocus_ || focused == revealButton_ || focused == hideButton_;
    if (shown) {
        revealedValue_->setExactText(displayText(revealed->value.view()));
    } else {
        // Hiding the widget alone would leave the value in it, so the text is removed too.
        revealedValue_->clear();
    }
    // A shown value comes with the hide button, a hidden Config value with mask and reveal button,
    // a hidden secret with mask and note. An audit failure disables revealing, replacing and
    // deleting, but not hiding.
    revealedValue_->setVisible(shown);
    hideButton_->setVisible(shown);
    mask_->setVisible(!shown);
    revealButton_->setVisible(!shown && config);
    revealButton_->setEnabled(!model_.authenticating() && !refused);
    secretNote_->setVisible(!shown && !config);
    replaceButton_->setEnabled(!refused);
    deleteButton_->setEnabled(!refused);
    // refresh also runs for reasons that leave the visibility alone, so only a real change is
    // announced. This comes before the status line below, whose visibility depends on the text set
    // here.
    if (shown != wasShown_) {
        wasShown_ = shown;
        announce(shown ? shownText(item_.name) +
                             QStringLiteral(" is shown for 20 seconds, then hidden again.")
                       : shownText(item_.name) + QStringLiteral(" is hidden again."));
    }
    revealStatus_->setVisible(config && !revealStatus_->text().isEmpty());
    QPushButton* toggle = shown ? hideButton_ : revealButton_;
    if (keepFocus_ && !toggle->isHidden() && toggle->isEnabled()) {
        toggle->setFocus();
        keepFocus_ = false;
    }
}

// Qt has no announcement event of its own here: the status line changes its name and raises an
// alert, which screen readers speak without the focus moving.
void VaultDetail::announce(const QString& text) {
    revealStatus_->setText(text);
    revealStatus_->setAccessibleName(text);
    QAccessibleEvent changed(revealStatus_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent alert(revealStatus_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void VaultDetail::confirmDelete() {
    // A second request while the dialog is open does nothing, so there is one confirmation at a
    // time.
    if (confirmation_) {
        return;
    }
    auto* dialog = new DeleteConfirmation(item_, this);
    confirmation_ = dialog;
    // The record is captured by value: if the pane moves on to another record while the dialog is
    // open, the one the user was asked about is still the one removed.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, record = item_] {
        const bool confirmed = dialog->confirmed();
        confirmation_.clear();
        // The dialog is still emitting its signal here, so it is deleted later, from the event
        // loop.
        dialog->deleteLater();
        if (confirmed) {
            model_.remove(record);
        }
    });
    // Returns at once; the answer arrives through the finished handler above.
    dialog->open();
}

} // namespace korvanta::gui
