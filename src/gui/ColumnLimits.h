#pragma once

#include <QObject>
#include <limits>
#include <map>
#include <optional>

class QHeaderView;

namespace korvanta::gui {

// Width limits of single columns of a table. QHeaderView has one minimum for all of its
// sections; here each limited column keeps its own minimum and maximum, whether the user drags
// it or the table lays it out. The filling column takes the width the other columns leave, as a
// stretching one does, but not below its minimum: the others give up width first, down to their
// own minimums, and only then does the table scroll sideways.
class ColumnLimits : public QObject {
    Q_OBJECT
public:
    static constexpr int kUnbounded = std::numeric_limits<int>::max();

    // Lives as long as the header.
    explicit ColumnLimits(QHeaderView* header);

    void limit(int section, int minimum, int maximum = kUnbounded);
    // The user cannot drag the filling column; it follows the others and the table's width.
    void fillWith(int section);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Range {
        int minimum = 0;
        int maximum = kUnbounded;
    };

    // Brings `resized` back within its limits, then gives the filling column the rest.
    void adjust(std::optional<int> resized);
    int bounded(int section, int width) const;
    int minimumOf(int section) const;
    void fill(bool narrowOthers);

    QHeaderView* header_;
    std::map<int, Range> limits_;
    std::optional<int> filling_;
    // Set while this object resizes sections itself, so those resizes are not adjusted again.
    bool adjusting_ = false;
};

} // namespace korvanta::gui
