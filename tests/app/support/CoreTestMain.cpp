#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "app/model/Jobs.hpp"

// The model tests: an event loop and no display.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Jobs a test left running end while the application still exists, since their continuations
    // are sent to it (given ten seconds, for a job that waits on something that never comes).
    zumbrel::jobPool().waitForDone(10'000);
    zumbrel::serialJobPool().waitForDone(10'000);
    return status;
}
