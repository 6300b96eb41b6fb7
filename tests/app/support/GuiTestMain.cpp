#include <gtest/gtest.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/model/Problems.hpp"
#if defined(ZUMBREL_PRIVATE_MOUNTS)
#include "support/ReadOnlyMount.hpp"
#endif

// The desktop's tests: the offscreen platform unless the environment names another.
int main(int argc, char** argv) {
#if defined(ZUMBREL_PRIVATE_MOUNTS)
    // A program whose tests mount folders read-only takes a mount namespace of its own while it
    // still has one thread.
    zumbrel::testing::enterPrivateMounts();
#endif
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own dialogs keep their state in the user's settings (a folder picker its history in
    // ~/.config/QtProject.conf): the tests' go to a folder of their own, not the real home.
    const QTemporaryDir settings;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settings.path());
    QApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the app ends: no job or problem write of the last test outlives the statics it uses.
    zumbrel::awaitProcessWork();
    return status;
}
