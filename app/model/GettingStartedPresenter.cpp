/*
 * Opens the tour by pairing a fresh view model with a window built on it, and wires the model's
 * two callbacks back to that window. A window still shown is reused, so its tour keeps its current
 * screen.
 */
#include "app/model/GettingStartedPresenter.hpp"

#include <QtCore/QPointer>

namespace zumbrel {

GettingStartedPresenter::GettingStartedPresenter(Ports ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {}

GettingStartedPresenter::~GettingStartedPresenter() { window_.reset(); }

void GettingStartedPresenter::show() {
    if (ports_.popoverVisible && ports_.closePopover && ports_.popoverVisible()) ports_.closePopover();
    if (window_ && window_->isShown()) {
        window_->bringForward();
        return;
    }
    if (!ports_.makeWindow) return;

    auto model = std::make_unique<GettingStartedViewModel>(
        ports_.makeInstall ? ports_.makeInstall() : std::make_unique<TourInstallModel>(nullptr),
        ports_.makeAlerts ? ports_.makeAlerts() : std::make_unique<TourAlertsModel>(TourAlertsModel::Ports{}));
    auto window = ports_.makeWindow(*model);
    TourWindowPort* const shown = window.get();
    // The model's actions live no longer than the model, which goes with its window.
    model->onClose = [shown] { shown->close(); };
    model->onOpenApp = [self = QPointer<GettingStartedPresenter>(this), shown] {
        if (self) self->openApp(shown);
    };
    // The old window is destroyed while its model still exists; only then does the assignment to
    // model_ free that model.
    window_.reset();
    window_ = std::move(window);
    model_ = std::move(model);
    window_->present();
}

void GettingStartedPresenter::openApp(TourWindowPort* window) {
    if (ports_.popoverVisible && ports_.popoverVisible()) {
        window->close();
        return;
    }
    // The opener is fetched before anything closes, so when there is none the alert sounds and the
    // tour stays on screen. Otherwise the tour closes before the panel opens.
    const auto open = ports_.panelOpener ? ports_.panelOpener() : std::function<void()>();
    if (!open) {
        if (ports_.alertSound) ports_.alertSound();
        return;
    }
    window->close();
    open();
}

}  // namespace zumbrel
