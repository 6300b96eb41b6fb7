/*
 * Drives the tour's step that puts the command-line link in place. The state is worked out from
 * the app model's link on each call, unless a preview fixes it, and the button's action follows
 * from it: move on, wait, install the link, or close the tour and pass the problem to the settings
 * window.
 */
#include "app/model/TourInstallModel.hpp"

#include "app/model/AppModel.hpp"
#include "core/uninstall/CLILink.hpp"
#include "core/uninstall/CLILinkError.hpp"

namespace zumbrel {

TourInstallModel::TourInstallModel(AppModel* app, std::optional<State> previewState,
                                   std::function<void()> openSettings, QObject* parent)
    : QObject(parent), app_(app), previewState_(previewState), openSettings_(std::move(openSettings)) {
    // The fallback holds the app model weakly, so it does nothing once that model is gone.
    if (!openSettings_) {
        openSettings_ = [app = QPointer<AppModel>(app)] {
            if (app) app->requests().openSettingsWindow();
        };
    }
    // A preview's state is fixed, so it needs no updates.
    if (app && !previewState) {
        // Each of these may change the state; listeners compare for themselves.
        connect(&app->commandLine(), &CommandLineLinkModel::cliStatusChanged, this, &TourInstallModel::stateChanged);
        connect(&app->commandLine(), &CommandLineLinkModel::cliResolvedChanged, this, &TourInstallModel::stateChanged);
        connect(&app->commandLine(), &CommandLineLinkModel::cliCommandChanged, this, &TourInstallModel::stateChanged);
    }
}

AppModel* TourInstallModel::app() const { return app_.data(); }

TourInstallModel::State TourInstallModel::state() const {
    if (previewState_) return *previewState_;
    if (!app_) return State::notLinked;
    // Until a shell has answered, a link in place counts as neither installed nor missing.
    if (app_->commandLine().cliStatus().kind == CLILink::Status::Kind::linked && !app_->commandLine().cliResolved())
        return State::checking;
    if (app_->commandLine().cliWorks()) return State::installed;
    if (app_->commandLine().cliNeedsPath()) return State::linkedNotFound;
    return State::notLinked;
}

// Calls `next` when the link is in place or was just installed, and `close` when the settings must
// take over; otherwise it calls neither and the tour stays on this step.
void TourInstallModel::primary(const std::function<void()>& next, const std::function<void()>& close) {
    switch (state()) {
        case State::installed:
        case State::linkedNotFound: next(); return;
        case State::checking: return;
        case State::notLinked: break;
    }
    if (!app_) return;
    // `state` folds several cases into `notLinked`; the link's own status tells them apart, since
    // only an absent or stale one is installed here.
    const CLILink link(app_->commandLine().cliLinkLocation(), app_->commandLine().bundledCLIPath());
    using Kind = CLILink::Status::Kind;
    switch (link.status().kind) {
        case Kind::absent:
        case Kind::stale:
            try {
                link.install(false);
            } catch (const std::exception& error) {
                // A failed install doesn't reach `next`; the error's text becomes the reason shown
                // with the request.
                handOver(close, installFailedPrefix + std::string(error.what()));
                return;
            }
            next();
            return;
        case Kind::linked:
            // The link is there although `state` said `notLinked`, so the command is checked again
            // and the tour stays where it is.
            app_->commandLine().refreshCLICommand();
            return;
        case Kind::foreign: handOver(close, foreignReason); return;
        case Kind::folder:
            handOver(close, installFailedPrefix + std::string(CLILinkError::folder(link.link.string()).what()));
            return;
    }
}

void TourInstallModel::handOver(const std::function<void()>& close, std::string reason) {
    // The tour may go with its models when it closes: keep what is needed.
    const QPointer<AppModel> app = app_;
    const auto openSettings = openSettings_;
    // May destroy this object, so from here on only the local copies and the parameters are used.
    close();
    if (app)
        app->requests().setCommandLineRequest(
            WindowRequests::CommandLineRequest{QUuid::createUuid(), std::move(reason)});
    // Runs after the request is set, so the reason is already there when the settings open.
    if (openSettings) openSettings();
}

}  // namespace zumbrel
