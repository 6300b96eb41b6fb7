#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

// The model tests: an event loop and no display.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
