/*
 * Applies one set of display and selection settings to a table and its two headers.
 */
#include "gui/TableStyle.h"

#include <QHeaderView>
#include <QTableView>

namespace korvanta::gui {

void useTableStyle(QTableView* table) {
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    // Even when hidden, the vertical header governs row heights; Fixed keeps rows from being
    // resized by the user or to fit their contents.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* header = table->horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = header->font();
    font.setWeight(QFont::Normal);
    header->setFont(font);
}

} // namespace korvanta::gui
