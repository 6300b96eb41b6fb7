// A notification server in a process of its own, as a desktop's is: owns the notifications name
// on the bus at the address given, answers with the capabilities given after it, and prints
// "ready" once the name is its own. It runs until it is ended, or its parent is.

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

#include "app/support/RecordingNotificationServer.hpp"

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: notification-server <bus address> [capability…]\n");
        return 2;
    }
    QStringList capabilities;
    for (int i = 2; i < argc; ++i) capabilities << QString::fromLocal8Bit(argv[i]);

    using Server = zumbrel::testing::RecordingNotificationServer;
    Server server(capabilities);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("server"));
    if (!bus.isConnected() || !bus.registerVirtualObject(Server::path, &server) ||
        !bus.registerService(Server::service)) {
        std::fprintf(stderr, "notification-server: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
