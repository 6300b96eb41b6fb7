#pragma once

#include "app/model/SleepWake.hpp"

#include <QtDBus/QDBusConnection>

namespace zumbrel {

// Sleep and wake as logind announces them: its manager's `PrepareForSleep(true)` before the
// system sleeps, `PrepareForSleep(false)` after it woke. Only the connection that owns the name
// "org.freedesktop.login1" is listened to; the same signal from anyone else on the bus does
// nothing. The app takes no delay inhibitor: stopping the poll loop is quick and needs no grace.
class LogindSleepWake final : public SleepWakeSource {
public:
    // `bus` is where logind lives: the system bus, or a private one in tests. Without a connected
    // bus every observation stays silent.
    explicit LogindSleepWake(QDBusConnection bus = QDBusConnection::systemBus());

    std::unique_ptr<SleepWakeObservation> observe(std::function<void()> willSleep,
                                                  std::function<void()> didWake) override;

private:
    QDBusConnection bus_;
};

}  // namespace zumbrel
