#pragma once

#include <QIcon>
#include <QLabel>
#include <string_view>

namespace korvanta::gui {

// The colour a symbol is drawn in: the text colour, or the quieter colour of secondary text.
// The accent is the selection colour, for the one symbol that heads a sheet.
enum class SymbolTone { primary, secondary, accent };

// The icon for one of the window's symbol names ("key", "lock.shield", ...). The icon theme's
// own icon comes first, its "-symbolic" variant before the full-colour one; where the theme has
// neither, the symbolic icon shipped with the program stands in. Symbolic icons are single-colour
// drawings, painted in the palette's colour at the time they are drawn, so they stay readable in
// the light and the dark appearance and on a selected row.
QIcon symbolIcon(std::string_view symbol, SymbolTone tone = SymbolTone::primary);

// Whether the symbol's icon is the one shipped with the program (no theme icon of its name).
bool usesShippedIcon(std::string_view symbol);

// A label that shows one symbol and draws it again when the palette changes.
class SymbolLabel : public QLabel {
    Q_OBJECT
public:
    SymbolLabel(std::string_view symbol, int size, SymbolTone tone, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void draw();

    QIcon icon_;
    int size_;
};

} // namespace korvanta::gui
