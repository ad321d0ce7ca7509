#pragma once

#include <QIcon>
#include <string_view>

namespace korvanta::gui {

// The icon for one of the window's symbol names ("key", "lock.shield", ...): the icon theme's
// freedesktop icon when the theme has it, else a standard icon of the style, so no button is
// ever left without one.
QIcon symbolIcon(std::string_view symbol);

} // namespace korvanta::gui
