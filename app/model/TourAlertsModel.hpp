#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <functional>

namespace zumbrel {

// The tour's notification row: whether alerts may be shown, and the one action that changes it.
// Lives on the GUI thread.
class TourAlertsModel final : public QObject {
    Q_OBJECT

public:
    enum class State { unknown, notAsked, allowed, off };
    // What the desktop says about showing alerts.
    enum class Status { notDetermined, denied, authorised, provisional, ephemeral };

    struct Ports {
        // The desktop's current answer; the future ends with it.
        std::function<QFuture<Status>()> status;
        // Asks for permission; the future ends with whether it was granted (false on failure).
        std::function<QFuture<bool>()> request;
        // Shows the desktop's notification settings; none does nothing.
        std::function<void()> openSettings;
    };

    explicit TourAlertsModel(Ports ports, State state = State::unknown, bool previewing = false,
                             QObject* parent = nullptr);

    State state() const { return state_; }
    void setState(State state);
    // A preview's fixed state: refresh() leaves it alone.
    bool previewing() const { return previewing_; }

    // Asks for the status and shows it (not while previewing). Calls may overlap: the last answer
    // to arrive sets the state.
    QFuture<void> refresh();
    // The row's button: asks for permission and refreshes when nothing was decided yet, opens the
    // settings when alerts are off, nothing when they are allowed.
    QFuture<void> act();

    // The state a status stands for.
    static State stateOf(Status status);

signals:
    void stateChanged();
    // The desktop's notification service may have changed its answer (another took over): a row
    // on screen asks again.
    void serviceChanged();

private:
    Ports ports_;
    State state_;
    bool previewing_;
};

}  // namespace zumbrel
