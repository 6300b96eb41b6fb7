#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include "app/model/Jobs.hpp"

// The desktop's tests: the offscreen platform unless the environment names another.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Jobs a test left running end while the application still exists, since their continuations
    // are sent to it (given ten seconds, for a job that waits on something that never comes).
    zumbrel::jobPool().waitForDone(10'000);
    zumbrel::serialJobPool().waitForDone(10'000);
    return status;
}
