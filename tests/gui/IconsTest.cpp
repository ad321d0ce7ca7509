#include "gui/Icons.h"

#include "gui/Appearance.h"

#include <QApplication>
#include <QImage>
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

// The shipped symbols are single-colour drawings painted in the palette's text colour, so they
// follow the light and the dark appearance; secondary ones take the quieter colour.
TEST(SymbolIcons, ShippedSymbolsTakeTheColourOfTheAppearance) {
    if (!usesShippedIcon("key")) {
        GTEST_SKIP() << "the desktop's icon theme has its own key icon";
    }
    for (const char* appearance : {"Light", "Dark"}) {
        SCOPED_TRACE(appearance);
        applyAppearance(QString::fromLatin1(appearance));
        const QPalette palette = QApplication::palette();
        for (const auto& [tone, colour] :
             {std::pair{SymbolTone::primary, palette.color(QPalette::WindowText)},
              std::pair{SymbolTone::secondary, palette.color(QPalette::PlaceholderText)}}) {
            const QImage drawn = symbolIcon("key", tone).pixmap(32, 32).toImage();
            int opaque = 0;
            int otherColour = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    if (pixel.alpha() == 255) {
                        ++opaque;
                        otherColour += pixel.rgb() == colour.rgb() ? 0 : 1;
                    }
                }
            }
            EXPECT_GT(opaque, 50);
            EXPECT_EQ(otherColour, 0);
        }
    }
    applyAppearance(QStringLiteral("System"));
}

} // namespace
} // namespace korvanta::gui
