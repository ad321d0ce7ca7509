#include <QCoreApplication>
#include <gtest/gtest.h>

// The model needs an application object for its timers and queued calls.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
