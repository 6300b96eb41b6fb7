#include "app/platform/LogindSleepWake.hpp"

#include <QtCore/QObject>

#include <utility>

namespace zumbrel {
namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sleepSignal = QStringLiteral("PrepareForSleep");

// Receives the signal on the thread that observed (the GUI thread). Naming the service rather
// than a unique connection makes QtDBus follow the name's owner, also when logind restarts, and
// drop the signal from any other sender.
class LogindObservation final : public QObject, public SleepWakeObservation {
    Q_OBJECT

public:
    LogindObservation(QDBusConnection bus, std::function<void()> willSleep, std::function<void()> didWake)
        : bus_(std::move(bus)), willSleep_(std::move(willSleep)), didWake_(std::move(didWake)) {
        if (bus_.isConnected())
            connected_ = bus_.connect(loginService, managerPath, managerInterface, sleepSignal, this,
                                      SLOT(prepareForSleep(bool)));
    }

    ~LogindObservation() override {
        if (connected_)
            bus_.disconnect(loginService, managerPath, managerInterface, sleepSignal, this,
                            SLOT(prepareForSleep(bool)));
    }

private slots:
    void prepareForSleep(bool sleeping) {
        const auto& callback = sleeping ? willSleep_ : didWake_;
        if (callback) callback();
    }

private:
    QDBusConnection bus_;
    std::function<void()> willSleep_;
    std::function<void()> didWake_;
    bool connected_ = false;
};

}  // namespace

LogindSleepWake::LogindSleepWake(QDBusConnection bus) : bus_(std::move(bus)) {}

std::unique_ptr<SleepWakeObservation> LogindSleepWake::observe(std::function<void()> willSleep,
                                                               std::function<void()> didWake) {
    return std::make_unique<LogindObservation>(bus_, std::move(willSleep), std::move(didWake));
}

}  // namespace zumbrel

#include "LogindSleepWake.moc"
