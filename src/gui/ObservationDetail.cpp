/*
 * Builds a scrolling pane about one observation: its name, where it stands, other places with the
 * same value, its risks and a button to save a copy. The constructor adds the sections from top to
 * bottom to one column, and those with nothing to say add no widgets. After that only two things
 * change: the save button, which follows the model's signals, and the note about a failed file
 * manager. Clicks are passed on to the model or to the file manager, and the pane shows judgements
 * about the value but not the value itself.
 */
#include "gui/ObservationDetail.h"

#include "gui/Contrast.h"
#include "gui/FileManager.h"
#include "gui/Icons.h"
#include "gui/TextStyle.h"
#include "gui/WrappingText.h"
#include "inventory/Risk.h"
#include "inventory/Severity.h"
#include "inventory/ValueShapes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace korvanta::gui {
namespace {

// The three label helpers build on one another: this one sets the style, secondaryLabel() adds the
// quieter colour and wrappingLabel() the line breaks.
QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    useTextStyle(label, style);
    return label;
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent) {
    QLabel* label = textLabel(text, style, parent);
    useSecondaryColour(label);
    return label;
}

QLabel* wrappingLabel(const QString& text, TextStyle style, QWidget* parent) {
    QLabel* label = secondaryLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

// A name or path of the pane: escaped, wrapping anywhere, in the given style.
WrappingText* sourceText(std::string_view bytes, TextStyle style,
                         WrappingText::Interaction interaction, QWidget* parent) {
    auto* text = new WrappingText(parent, interaction);
    useTextStyle(text, style);
    text->setSource(bytes);
    return text;
}

// The new layout belongs to the column, but it is no widget. What goes into it still needs the
// content widget as parent, which is why callers fetch column->parentWidget().
QVBoxLayout* block(QVBoxLayout* column, int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(layout);
    return layout;
}

// A borderless button whose content is a layout of wrapping texts; it is as large as that
// content at the width it gets.
class OccurrenceButton : public QPushButton {
public:
    // The height-for-width policy makes the surrounding layout ask for a height that suits the
    // actual width, so a name that wraps in a narrow pane makes the button taller.
    explicit OccurrenceButton(QWidget* parent) : QPushButton(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // QPushButton would measure its own text and icon, and this button has neither. The size
    // methods use layout() unchecked, so the button needs its layout before anything asks for its
    // size.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }
};

} // namespace

ObservationDetail::ObservationDetail(AppModel& model, FileManager& files, Observation item,
                                     QWidget* parent)
    : QScrollArea(parent), model_(model), files_(files), item_(std::move(item)) {
    setObjectName("observationDetail");
    // The content follows the width of the viewport, which makes long names and paths wrap; with
    // the horizontal bar off they could not be scrolled into view.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The pane itself takes no focus; Tab lands on its texts and buttons, and the pane scrolls
    // to show the one that has it.
    setFocusPolicy(Qt::NoFocus);

    auto* content = new QWidget(this);
    // Installed on the content widget from the start, so that column->parentWidget() gives the add
    // methods a parent for their widgets.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);
    addName(column);
    column->addWidget(divider(content));
    addLocation(column);
    addSameValue(column);
    addNameVariants(column);
    addRisks(column);
    column->addWidget(divider(content));
    addSaveCopy(column);
    // Takes up the spare height, so that in a tall pane the sections stay together at the top.
    column->addStretch();
    setWidget(content);

    connect(&model_, &AppModel::scanningChanged, this, &ObservationDetail::updateSaveCopy);
    connect(&model_, &AppModel::auditFailureChanged, this, &ObservationDetail::updateSaveCopy);
    // The signals tell of later changes only, so the first state is set here. It has to follow
    // addSaveCopy(), which creates the button.
    updateSaveCopy();
}

void ObservationDetail::addName(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    WrappingText* name =
        sourceText(item_.name, TextStyle::headline, WrappingText::Interaction::selectable, parent);
    // The fixed-width font is derived from the label's present font, so this must come after
    // sourceText() has applied the headline style.
    name->setFont(monospacedFont(name->font()));
    name->setObjectName("detailName");
    column->addWidget(name);
    column->addWidget(secondaryLabel("Value hidden", TextStyle::caption, parent));
}

void ObservationDetail::addLocation(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    QVBoxLayout* location = block(column, 6);
    location->addWidget(textLabel("Location", TextStyle::subheadline, parent));

    WrappingText* path = sourceText(item_.source(), TextStyle::caption,
                                    WrappingText::Interaction::selectable, parent);
    path->setObjectName("detailPath");
    location->addWidget(path);

    QLabel* line =
        secondaryLabel(QStringLiteral("Line %1").arg(item_.line), TextStyle::caption, parent);
    line->setObjectName("detailLine");
    location->addWidget(line);

    // A dotfile kept elsewhere and linked into place: where the link leads.
    if (item_.file && !item_.file->linkTarget.empty()) {
        WrappingText* target = sourceText("Link to " + item_.file->linkTarget, TextStyle::caption,
                                          WrappingText::Interaction::selectable, parent);
        target->setObjectName("detailLinkTarget");
        location->addWidget(target);
    }

    auto* show = new QPushButton("Show in File Manager", parent);
    show->setObjectName("showInFileManager");
    // Asked once while building; in demo mode the button stays disabled for as long as the pane
    // exists.
    show->setEnabled(!model_.demo());
    connect(show, &QPushButton::clicked, this, [this] {
        // Set before the request, so that even an answer arriving during showItem() is counted as
        // this pane's. The note of an earlier failed attempt is hidden until the new result is
        // known.
        awaitingFiles_ = true;
        fileManagerFailure_->hide();
        files_.showItem(item_.source());
    });
    location->addWidget(show, 0, Qt::AlignLeft);

    // Without any file manager or folder opener on the desktop the click would otherwise do
    // nothing at all; the pane says so and names the folder to open by hand.
    fileManagerFailure_ = new WrappingText(parent, WrappingText::Interaction::selectable);
    fileManagerFailure_->setObjectName("fileManagerFailure");
    useTextStyle(fileManagerFailure_, TextStyle::caption);
    useAccentText(fileManagerFailure_, QColor(0xd4, 0x6b, 0x08));
    // The text depends only on the observation's path, so it is written once; afterwards the note
    // is just shown or hidden.
    fileManagerFailure_->setSource("No file manager could show this file. Its folder is " +
                                   containingFolder(item_.source()));
    fileManagerFailure_->hide();
    location->addWidget(fileManagerFailure_);
    connect(&files_, &FileManager::finished, this, [this](FileManager::Outcome outcome) {
        // The signal carries an outcome but not who asked. The flag is read and cleared in one
        // step, so a result this pane did not wait for leaves its note as it was.
        if (std::exchange(awaitingFiles_, false)) {
            fileManagerFailure_->setVisible(outcome == FileManager::Outcome::failed);
        }
    });
}

void ObservationDetail::addSameValue(QVBoxLayout* column) {
    const std::vector<Observation> related = model_.related(item_);
    // The list is expected to hold the shown observation too, so a single entry means there is no
    // other place. With three entries the title says 3 places, above one entry marked as current
    // and two buttons.
    if (related.size() < 2) {
        return;
    }
    QWidget* parent = column->parentWidget();
    column->addWidget(divider(parent));
    QVBoxLayout* same = block(column, 8);
    QLabel* title = textLabel(QStringLiteral("Same value in %1 places").arg(related.size()),
                              TextStyle::subheadline, parent);
    title->setObjectName("sameValueTitle");
    same->addWidget(title);
    same->addWidget(wrappingLabel(
        "Matches are compared privately within this scan, regardless of variable name.",
        TextStyle::caption, parent));

    const std::string current = item_.id();
    for (const Observation& observation : related) {
        // Compared by id, because name and value can both be the same in several places. The shown
        // observation gets a plain entry, as there is nowhere to go from it.
        if (observation.id() == current) {
            same->addWidget(occurrence(observation, true, parent));
            continue;
        }
        auto* button = new OccurrenceButton(parent);
        button->setObjectName("relatedOccurrence");
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, only child widgets, so a screen reader is given the
        // name, place and line as one sentence.
        button->setAccessibleName(QStringLiteral("Show %1 at %2, line %3")
                                      .arg(shownText(observation.name),
                                           shownText(model_.sourceLabel(observation.source())))
                                      .arg(observation.line));
        // Passing the button installs the layout on it at once, which has to happen before the
        // button joins the column and is asked for its size.
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 2, 0, 2);
        row->addWidget(occurrence(observation, false, button), 1);
        QLabel* chevron = new SymbolLabel("chevron.right", 12, SymbolTone::secondary, button);
        // Lets a click on the symbol reach the button beneath it.
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        // The observation is captured by value, since the list it comes from is gone by the time
        // of a click.
        connect(button, &QPushButton::clicked, this,
                [this, observation] { model_.show(observation); });
        same->addWidget(button);
    }
}

// Two lines: the name (followed by "Current" for the shown observation) and where it stands.
QWidget* ObservationDetail::occurrence(const Observation& observation, bool current,
                                       QWidget* parent) const {
    auto* entry = new QWidget(parent);
    entry->setObjectName(current ? "currentOccurrence" : "occurrence");
    // The attribute covers the child widgets as well, so a click anywhere on the two lines goes to
    // the button that holds them.
    entry->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lines = new QVBoxLayout(entry);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);

    auto* first = new QHBoxLayout;
    WrappingText* name =
        sourceText(observation.name, TextStyle::caption, WrappingText::Interaction::none, entry);
    name->setFont(monospacedFont(name->font()));
    first->addWidget(name, 1);
    if (current) {
        // Aligned to the top, so the word stays beside the first line when a long name wraps.
        first->addWidget(secondaryLabel("Current", TextStyle::smallCaption, entry), 0,
                         Qt::AlignTop);
    }
    lines->addLayout(first);

    WrappingText* where = sourceText(
        model_.sourceLabel(observation.source()) + ':' + std::to_string(observation.line),
        TextStyle::smallCaption, WrappingText::Interaction::none, entry);
    where->useSecondaryColour();
    lines->addWidget(where);
    return entry;
}

void ObservationDetail::addNameVariants(QVBoxLayout* column) {
    const auto& variants = model_.nameVariants();
    const auto found = variants.find(item_.name);
    // Where addSameValue() goes by value, this goes by name: the map gives the number of different
    // values for each name. A name that is missing or has one value gets no note; a count of 3
    // reads "has 3 different values".
    if (found == variants.end() || found->second < 2) {
        return;
    }
    QLabel* note = wrappingLabel(QStringLiteral("This name has %1 different values across the "
                                                "scanned sources. Environment-specific values "
                                                "may be intentional.")
                                     .arg(found->second),
                                 TextStyle::caption, column->parentWidget());
    note->setObjectName("nameVariantsNote");
    column->addWidget(note);
}

namespace {

// "High severity · looks like a GitHub personal access token": the judgement, never the value.
QString severityNote(const Observation& item) {
    // The severity's name must not be empty, because its first letter is replaced in place: "high"
    // becomes "High" and then "High severity".
    QString note = displayText(severities::name(severities::of(item)));
    note[0] = note[0].toUpper();
    note += QStringLiteral(" severity");
    // The two additions are independent of each other. An item with no recognised format that
    // stands in a template reads "High severity · a real key in a template file".
    if (item.format != ValueShapes::kNone) {
        note += QStringLiteral(" \u00b7 looks like a ") +
                displayText(ValueShapes::formatName(item.format));
    }
    if (item.inTemplate) {
        note += QStringLiteral(" \u00b7 a real key in a template file");
    }
    return note;
}

} // namespace

void ObservationDetail::addRisks(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    // Without risks there is no severity note either, and the loop below adds nothing, so the
    // section leaves no trace in the pane.
    if (!item_.risks.empty()) {
        QLabel* note = wrappingLabel(severityNote(item_), TextStyle::caption, parent);
        note->setObjectName("severityNote");
        // Tab stops on the severity and on each risk, so the keyboard reads them in turn.
        note->setFocusPolicy(Qt::TabFocus);
        column->addWidget(note);
    }
    for (const Risk risk : item_.risks) {
        QVBoxLayout* riskBlock = block(column, 6);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(6);
        heading->addWidget(
            new SymbolLabel("exclamationmark.triangle", 14, SymbolTone::primary, parent));
        QLabel* title = textLabel(displayText(risks::title(risk)), TextStyle::subheadline, parent);
        title->setObjectName("riskTitle");
        title->setFocusPolicy(Qt::TabFocus);
        // The guidance is also attached to the title because only the title takes the focus.
        // Someone moving by Tab hears both without the guidance label being a stop of its own.
        title->setAccessibleDescription(displayText(risks::guidance(risk)));
        heading->addWidget(title, 1);
        riskBlock->addLayout(heading);
        QLabel* guidance =
            wrappingLabel(displayText(risks::guidance(risk)), TextStyle::caption, parent);
        guidance->setObjectName("riskGuidance");
        riskBlock->addWidget(guidance);
    }
}

void ObservationDetail::addSaveCopy(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    saveCopy_ = new QPushButton(QStringLiteral("Save Copy to Vault\u2026"), parent);
    saveCopy_->setObjectName("saveCopy");
    connect(saveCopy_, &QPushButton::clicked, this, [this] {
        // Each click makes a request with a new random id, so asking twice for the same
        // observation still gives two distinct requests. The observation goes along as the source
        // of the copy.
        model_.setEditor(EditorRequest{Uuid::random(), std::nullopt, item_});
    });
    column->addWidget(saveCopy_, 0, Qt::AlignLeft);
    column->addWidget(wrappingLabel("Saving a copy leaves the source file unchanged. It does "
                                    "not rotate or revoke the key.",
                                    TextStyle::caption, parent));
}

void ObservationDetail::updateSaveCopy() {
    // All three conditions must be clear. Starting a scan turns the button off, and the signal at
    // its end turns it on again, unless the activity log has failed meanwhile. Demo mode keeps it
    // off throughout.
    saveCopy_->setEnabled(!model_.demo() && !model_.auditFailure() && !model_.scanning());
}

} // namespace korvanta::gui
