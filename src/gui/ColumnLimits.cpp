#include "gui/ColumnLimits.h"

#include <QEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <algorithm>

namespace korvanta::gui {

ColumnLimits::ColumnLimits(QHeaderView* header) : QObject(header), header_(header) {
    connect(header_, &QHeaderView::sectionResized, this,
            [this](int section, int, int) { adjust(section); });
    header_->installEventFilter(this);
}

void ColumnLimits::limit(int section, int minimum, int maximum) {
    limits_[section] = {minimum, maximum};
    adjust(section);
}

void ColumnLimits::fillWith(int section) {
    filling_ = section;
    header_->setSectionResizeMode(section, QHeaderView::Fixed);
    adjust(std::nullopt);
}

bool ColumnLimits::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == header_) {
        adjust(std::nullopt);
    }
    return QObject::eventFilter(watched, event);
}

void ColumnLimits::adjust(std::optional<int> resized) {
    if (adjusting_) {
        return;
    }
    const QScopedValueRollback guard(adjusting_, true);
    if (resized && resized != filling_) {
        const int width = header_->sectionSize(*resized);
        const int allowed = bounded(*resized, width);
        if (allowed != width) {
            header_->resizeSection(*resized, allowed);
        }
    }
    if (filling_) {
        // A column the user drags keeps its width, and so do the others: the table scrolls.
        fill(!resized.has_value());
    }
}

int ColumnLimits::bounded(int section, int width) const {
    const auto found = limits_.find(section);
    if (found == limits_.end()) {
        return width;
    }
    return std::clamp(width, found->second.minimum, found->second.maximum);
}

void ColumnLimits::fill(bool narrowOthers) {
    int others = 0;
    for (int section = 0; section < header_->count(); ++section) {
        if (section != *filling_ && !header_->isSectionHidden(section)) {
            others += header_->sectionSize(section);
        }
    }
    // The room is taken from the header's own size: on a resize, the header's viewport follows
    // only after the event has passed this object.
    int room = header_->maximumViewportSize().width() - others;
    // When the table narrows, the other columns that the user may resize give up width, down
    // to their minimums, before the table scrolls sideways.
    // Only a shown table: before it is shown its width is not yet the one it will have.
    int missing = narrowOthers && header_->isVisible() ? minimumOf(*filling_) - room : 0;
    for (int section = 0; section < header_->count() && missing > 0; ++section) {
        if (section == *filling_ || header_->isSectionHidden(section) ||
            header_->sectionResizeMode(section) == QHeaderView::Fixed) {
            continue;
        }
        const int size = header_->sectionSize(section);
        const int taken = std::clamp(size - minimumOf(section), 0, missing);
        if (taken > 0) {
            header_->resizeSection(section, size - taken);
            missing -= taken;
            room += taken;
        }
    }
    header_->resizeSection(*filling_, bounded(*filling_, std::max(0, room)));
}

int ColumnLimits::minimumOf(int section) const {
    const auto found = limits_.find(section);
    return found == limits_.end() ? header_->minimumSectionSize() : found->second.minimum;
}

} // namespace korvanta::gui
