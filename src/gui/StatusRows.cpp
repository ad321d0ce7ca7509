/*
 * Two rows that show the state of a scan and of a launched process. Each constructor builds the
 * controls, connects the model's signals to refresh and calls it once, so a row made in the middle
 * of a scan or launch starts out right. The buttons don't touch the row itself: they ask the model
 * or the scan to act, and the row changes when the model signals. refresh also decides whether the
 * row is visible.
 */
#include "gui/StatusRows.h"

#include "gui/TextStyle.h"
#include "records/Counted.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanta::gui {
namespace {

constexpr int kPadding = 10;

// A divider above a padded row in caption size; returns the row's own layout.
QHBoxLayout* framedRow(QWidget& row) {
    // A font set on the row passes down to its labels, including those the constructors create
    // before this call. A 10 pt font becomes 8.5 pt.
    QFont caption = row.font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    row.setFont(caption);
    auto* outer = new QVBoxLayout(&row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(divider(&row));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->addLayout(line);
    return line;
}

QString count(std::uint64_t value) {
    return QString::number(value);
}

} // namespace

ScanStatusRow::ScanStatusRow(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), counts_(plainLabel({}, this)) {
    setObjectName(QStringLiteral("scanStatusRow"));
    QHBoxLayout* line = framedRow(*this);
    line->addWidget(busyIndicator(this), 0, Qt::AlignVCenter);
    // Room between the bar and its text, so the two do not touch.
    line->addSpacing(10);
    counts_->setObjectName(QStringLiteral("scanCounts"));
    line->addWidget(counts_);
    line->addStretch();
    auto* stop = new QPushButton(QStringLiteral("Stop"), this);
    stop->setObjectName(QStringLiteral("stopScanButton"));
    line->addWidget(stop);
    connect(stop, &QPushButton::clicked, this, [this] {
        // The control is fetched at the click and not kept from construction; when there is none,
        // the click does nothing.
        if (const auto& control = model_.scanControl()) {
            control->cancel();
        }
    });
    connect(&model_, &AppModel::scanningChanged, this, &ScanStatusRow::refresh);
    connect(&model_, &AppModel::scanProgressChanged, this, &ScanStatusRow::refresh);
    refresh();
}

void ScanStatusRow::refresh() {
    const ScanProgress& progress = model_.scanProgress();
    const auto noun = [](auto number, const char* one, const char* many) {
        return QLatin1Char(' ') + QString::fromUtf8(nounFor(number, one, many));
    };
    // Twelve entries, three files and five assignments read "12 entries · 3 files · 5
    // assignments". Each noun is chosen by its own number.
    counts_->setText(count(progress.entries) + noun(progress.entries, "entry", "entries") +
                     QStringLiteral(" · ") + count(progress.files) +
                     noun(progress.files, "file", "files") + QStringLiteral(" · ") +
                     count(progress.assignments) +
                     noun(progress.assignments, "assignment", "assignments"));
    // The call from the constructor matters too: a row hidden explicitly stays hidden when its
    // parent window is shown.
    setVisible(model_.scanning());
}

LaunchStatusRow::LaunchStatusRow(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), status_(plainLabel({}, this)),
      stop_(new QPushButton(QStringLiteral("Stop process"), this)),
      dismiss_(new QPushButton(QStringLiteral("Dismiss"), this)) {
    setObjectName(QStringLiteral("launchStatusRow"));
    QHBoxLayout* line = framedRow(*this);
    status_->setObjectName(QStringLiteral("launchStatus"));
    line->addWidget(status_);
    line->addStretch();
    stop_->setObjectName(QStringLiteral("stopProcessButton"));
    dismiss_->setObjectName(QStringLiteral("dismissButton"));
    line->addWidget(stop_);
    line->addWidget(dismiss_);
    connect(stop_, &QPushButton::clicked, &model_, &AppModel::stopProcess);
    connect(dismiss_, &QPushButton::clicked, &model_, &AppModel::dismissLaunchStatus);
    // Both signals are needed, since the text depends on the status and the choice of button on
    // the process.
    connect(&model_, &AppModel::launchStatusChanged, this, &LaunchStatusRow::refresh);
    connect(&model_, &AppModel::processChanged, this, &LaunchStatusRow::refresh);
    refresh();
}

void LaunchStatusRow::refresh() {
    const auto& status = model_.launchStatus();
    status_->setText(status ? shownText(*status) : QString());
    // Exactly one of the two buttons is on offer: a status can outlast its process, and then
    // Dismiss takes the place of Stop process. With no status the whole row hides, whatever the
    // buttons say.
    stop_->setVisible(model_.processRunning());
    dismiss_->setVisible(!model_.processRunning());
    setVisible(status.has_value());
}

} // namespace korvanta::gui
