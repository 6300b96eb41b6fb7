/*
 * Runs a dbus-daemon of the test's own and opens named connections to it. start writes the
 * configuration into a temporary folder, launches the daemon and reads back the address it prints;
 * connect depends on that address, so start has to succeed first. When start returns false,
 * problem_ says why. The destructor drops the connections before it stops the daemon.
 */
#include "app/support/PrivateBus.hpp"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <sys/prctl.h>

#include <atomic>
#include <csignal>

namespace zumbrel::testing {
namespace {

// A session-type bus on a socket in the test's folder, that lets every connection own any name
// and see every message, and knows no services to start.
QByteArray configuration(const QString& folder) {
    // The daemon picks the socket's name within the folder, so the full address is known only from
    // what it prints.
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=") +
           folder.toUtf8() +
           QByteArrayLiteral(
               "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n");
}

}  // namespace

PrivateBus::~PrivateBus() {
    // Qt holds named connections process-wide until they are dropped by name; destroying the
    // returned objects alone would not remove them.
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // Five seconds to end on request, then it is killed.
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

bool PrivateBus::start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        problem_ = QStringLiteral("dbus-daemon is not installed, so no private bus can run");
        return false;
    }
    if (!folder_.isValid()) {
        problem_ = QStringLiteral("no temporary folder for the private bus: ") + folder_.errorString();
        return false;
    }
    const QString configPath = folder_.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(folder_.path())) < 0) {
        problem_ = QStringLiteral("can't write the private bus's configuration: ") + config.errorString();
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the whole file.
    config.close();

    // The daemon ends with the test program, even one that crashes.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Its errors go to the test's own output, leaving standard output for the address alone.
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without forking, the daemon stays the direct child that QProcess watches and stops;
    // descriptor 1 is the standard output read below.
    daemon_.start(program, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000)) {
        problem_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return false;
    }
    // Output may arrive in pieces, so wait for a full line; an exit or ten seconds of silence ends
    // the wait.
    while (!daemon_.canReadLine()) {
        if (daemon_.state() == QProcess::NotRunning || !daemon_.waitForReadyRead(10000)) {
            problem_ = QStringLiteral("dbus-daemon gave no address");
            return false;
        }
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        problem_ = QStringLiteral("dbus-daemon gave an empty address");
        return false;
    }
    return true;
}

QDBusConnection PrivateBus::connect(const QString& role) {
    // Connection names are process-wide; a counter keeps those of consecutive tests apart.
    static std::atomic<int> counter{0};
    // The third connection made in the process, with role app, is named zumbrel-test-app-3.
    const QString name = QStringLiteral("zumbrel-test-%1-%2").arg(role).arg(++counter);
    // Noted before connecting, so the destructor also drops a connection that failed to open.
    connections_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace zumbrel::testing
