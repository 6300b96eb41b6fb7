#pragma once

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>

namespace zumbrel::testing {

// A D-Bus daemon of the test's own, so services can be faked without touching the desktop's
// buses. It offers no service activation: a name nobody owns stays unowned.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    // Closes the connections made here and stops the daemon.
    ~PrivateBus();

    // Starts the daemon; gives whether it runs. When not, `problem()` says why.
    bool start();
    const QString& problem() const { return problem_; }
    const QString& address() const { return address_; }

    // A new connection to the bus, under a name of its own (`role` helps reading failures).
    QDBusConnection connect(const QString& role);

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString problem_;
    QStringList connections_;
};

// A test with a private bus of its own; skipped, with the reason, where no daemon can start.
class PrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.start()) GTEST_SKIP() << bus.problem().toStdString();
    }

    PrivateBus bus;
};

}  // namespace zumbrel::testing
