#pragma once

#include <QPushButton>

namespace korvanta::gui {

// One segment of a segmented control ("Show", "Type"): a checkable button whose checked state
// is drawn in the selection colours, so the chosen segment stands out in the light and the
// dark appearance alike rather than as a slightly darker button. A screen reader meets it as a
// radio button of its group, checked or not.
class SegmentButton : public QPushButton {
    Q_OBJECT
public:
    explicit SegmentButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace korvanta::gui
