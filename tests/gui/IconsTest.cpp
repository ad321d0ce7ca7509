#include "gui/Icons.h"

#include <gtest/gtest.h>
#include <string_view>

namespace korvanta::gui {
namespace {

// Without an icon theme (as on a bare system or in CI) every symbol the window shows still has
// a picture, so no sidebar row or button is left blank.
TEST(SymbolIcons, EverySymbolOfTheWindowHasAPicture) {
    for (const std::string_view symbol : {"magnifyingglass",
                                          "lock.shield",
                                          "clock.arrow.circlepath",
                                          "folder",
                                          "folder.badge.plus",
                                          "key",
                                          "slider.horizontal.3",
                                          "exclamationmark.triangle",
                                          "arrow.clockwise",
                                          "play",
                                          "plus",
                                          "square.and.arrow.up",
                                          "trash",
                                          "pencil",
                                          "eye",
                                          "eye.slash",
                                          "sidebar.right",
                                          "chevron.right",
                                          "doc.text.magnifyingglass",
                                          "gearshape"}) {
        SCOPED_TRACE(symbol);
        const QIcon icon = symbolIcon(symbol);
        EXPECT_FALSE(icon.isNull());
        EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    }
}

} // namespace
} // namespace korvanta::gui
