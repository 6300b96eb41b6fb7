// The getting-started tour's side of the model: its presenter, the factories of its models and
// the start's decision whether it opens.

#include <QtCore/QPointer>

#include "app/model/AppModel.hpp"
#include "app/model/HomeJobs.hpp"
#include "app/model/Jobs.hpp"

namespace zumbrel {

GettingStartedPresenter& AppModel::gettingStarted() {
    if (gettingStarted_) return *gettingStarted_;
    const QPointer<AppModel> self(this);
    GettingStartedPresenter::Ports ports;
    ports.makeInstall = [this] { return makeTourInstall(); };
    ports.makeAlerts = [this] { return makeTourAlerts(); };
    ports.popoverVisible = [self] { return self && self->popoverVisible(); };
    ports.closePopover = [self] {
        if (self) self->closePopover();
    };
    ports.panelOpener = [self]() -> std::function<void()> {
        if (!self || !self->canReopenPopover()) return {};
        return [self] {
            if (self) self->reopenPopover();
        };
    };
    gettingStarted_ = std::make_unique<GettingStartedPresenter>(std::move(ports));
    return *gettingStarted_;
}

std::unique_ptr<TourAlertsModel> AppModel::makeTourAlerts() {
    const QPointer<AppModel> self(this);
    TourAlertsModel::Ports ports;
    ports.status = [self] {
        using Status = TourAlertsModel::Status;
        return QtFuture::makeReadyFuture(self && self->notifications().authorised() ? Status::authorised
                                                                                    : Status::denied);
    };
    ports.request = [self] {
        return self ? self->notifications().requestAuthorisation() : QtFuture::makeReadyFuture(false);
    };
    // No settings page to send the user to: the row's button is hidden while alerts are off.
    auto alerts = std::make_unique<TourAlertsModel>(std::move(ports));
    connect(notifications_.get(), &NotificationsModel::answered, alerts.get(), &TourAlertsModel::serviceChanged);
    return alerts;
}

std::unique_ptr<TourInstallModel> AppModel::makeTourInstall() { return std::make_unique<TourInstallModel>(this); }

QFuture<std::optional<GettingStarted::Decision>> AppModel::openGettingStartedIfNew() {
    using Decided = std::optional<GettingStarted::Decision>;
    if (gettingStartedDecided_) return QtFuture::makeReadyFuture(Decided());
    gettingStartedDecided_ = true;
    // The claim may wait up to 10 seconds on the record's lock; the uninstall waits for it.
    QFuture<Decided> decided =
        runJob([read = firstConfigRead_, document = GettingStarted::document(paths_), now = clock_()]() -> Decided {
            return GettingStarted::decide(read, document, now);
        });
    homeJobs_->join(decided);
    return onGuiThread(this, decided, [this](Decided decision) -> Decided {
        if (const auto text = decision->errorText())
            setActionError("Couldn't check the Getting Started record: " + *text);
        if (decision->presents()) {
            // Opened by hand meanwhile: that tour stands.
            if (!gettingStarted().model()) gettingStarted().show();
        } else {
            notifications_->requestPermission();
        }
        return decision;
    });
}

}  // namespace zumbrel
