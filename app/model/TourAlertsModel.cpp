/*
 * Turns the desktop's notification status into the row's state and carries out the row's action.
 * After a permission request the state is set from a newly read status, not from the request's own
 * answer.
 */
#include "app/model/TourAlertsModel.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include "app/model/Jobs.hpp"
#include "app/model/Observed.hpp"

namespace zumbrel {

namespace {

// A future that has already ended, for the paths with nothing to wait for.
QFuture<void> finished() {
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
}

}  // namespace

TourAlertsModel::TourAlertsModel(Ports ports, State state, bool previewing, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), state_(state), previewing_(previewing) {}

void TourAlertsModel::setState(State state) {
    assignObserved(state_, state, [this] { emit stateChanged(); });
}

TourAlertsModel::State TourAlertsModel::stateOf(Status status) {
    switch (status) {
        case Status::notDetermined: return State::notAsked;
        case Status::denied: return State::off;
        case Status::authorised:
        case Status::provisional:
        case Status::ephemeral: return State::allowed;
    }
    return State::off;
}

QFuture<void> TourAlertsModel::refresh() {
    // Without a status port the state stays as it was.
    if (previewing_ || !ports_.status) return finished();
    return onGuiThread(this, ports_.status(), [this](Status status) { setState(stateOf(status)); });
}

QFuture<void> TourAlertsModel::act() {
    switch (state_) {
        case State::allowed: return finished();
        case State::off:
            if (ports_.openSettings) ports_.openSettings();
            return finished();
        case State::unknown:
        case State::notAsked: break;
    }
    // With no way to ask, only the status is read again.
    if (!ports_.request) return refresh();
    // A failed request becomes "not granted", so the continuation still runs and refreshes.
    QFuture<bool> asked = ports_.request().onFailed([] { return false; });
    // The continuation returns a future itself; `unwrap` flattens the two, so the caller's future
    // ends after the refresh and not already after the request.
    return onGuiThread(this, asked, [this](bool) { return refresh(); }).unwrap();
}

}  // namespace zumbrel
