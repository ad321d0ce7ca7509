#pragma once

class QTableView;

namespace korvanta::gui {

// The look and keys every table of the window shares: no grid, alternating row shades, one
// header style (regular weight, left-aligned, never turned bold by the selection), single
// whole-row selection, one line per row, and Tab leaving the table instead of walking its cells
// (the arrow keys move inside it).
void useTableStyle(QTableView* table);

} // namespace korvanta::gui
