#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include "app/model/Problems.hpp"

// The desktop's tests: the offscreen platform unless the environment names another.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the app ends: no job or problem write of the last test outlives the statics it uses.
    zumbrel::awaitProcessWork();
    return status;
}
