/*
 * Switches the whole application between named appearances and checks the style name and the
 * palette that result, then that a choice written to the settings is read back. The fixture notes
 * the platform's style and window colour before a test changes them, and those values are what a
 * return to the platform look is measured against.
 */
#include "gui/Appearance.h"

#include "model/ModelFixture.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>

namespace korvanta::testing {
namespace {

class AppearanceTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Read before a test applies an appearance, since afterwards the application would report
        // Fusion and its colours instead.
        platformStyle = gui::appliedStyleName();
        platformWindow = QApplication::palette().color(QPalette::Window);
    }
    // The application object outlives the test; leave it as the platform made it.
    void TearDown() override { gui::applyAppearance(QStringLiteral("System")); }

    static int windowLightness() {
        return QApplication::palette().color(QPalette::Window).lightness();
    }

    QString platformStyle;
    QColor platformWindow;
};

TEST_F(AppearanceTest, LightAndDarkUseFusionAndSystemGivesThePlatformLookBack) {
    gui::applyAppearance(QStringLiteral("Dark"));
    EXPECT_EQ(gui::appliedStyleName(), "fusion");
    // Lightness runs from 0 to 255, so a window under 100 with text above 200 is clearly dark.
    EXPECT_LT(windowLightness(), 100);
    EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 200);

    gui::applyAppearance(QStringLiteral("Light"));
    EXPECT_EQ(gui::appliedStyleName(), "fusion");
    EXPECT_GT(windowLightness(), 180);
    EXPECT_LT(QApplication::palette().color(QPalette::WindowText).lightness(), 60);

    // Dark is applied before each name so that there is something to undo. "Solarized" is no known
    // appearance and has to act like "System".
    for (const QString& other : {QStringLiteral("System"), QStringLiteral("Solarized")}) {
        gui::applyAppearance(QStringLiteral("Dark"));
        gui::applyAppearance(other);
        EXPECT_EQ(gui::appliedStyleName(), platformStyle) << other.toStdString();
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), platformWindow)
            << other.toStdString();
    }
}

TEST_F(AppearanceTest, TheStoredChoiceDefaultsToSystem) {
    EXPECT_EQ(gui::storedAppearance(), "System");
    QSettings(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"))
        .setValue(QStringLiteral("appearance"), QStringLiteral("Dark"));
    EXPECT_EQ(gui::storedAppearance(), "Dark");
}

} // namespace
} // namespace korvanta::testing
