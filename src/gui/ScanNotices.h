#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QTextEdit;
class QToolButton;

namespace korvanta::gui {

// The scan's notices under the inventory: a divider and a collapsed section titled with their
// number that opens onto a short scrolling list of selectable texts. Hidden while there are
// none.
class ScanNotices : public QWidget {
    Q_OBJECT
public:
    explicit ScanNotices(QWidget* parent = nullptr);

    void setNotices(const std::vector<std::string>& notices);

private:
    QToolButton* toggle_;
    QTextEdit* list_;
};

} // namespace korvanta::gui
