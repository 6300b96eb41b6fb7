#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "app/model/Problems.hpp"

// The model tests: an event loop and no display.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the app ends: no job or problem write of the last test outlives the statics it uses.
    zumbrel::awaitProcessWork();
    return status;
}
