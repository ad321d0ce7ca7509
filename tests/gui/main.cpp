#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Widgets need an application object; without a display they draw on the offscreen platform.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
