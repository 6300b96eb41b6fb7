/*
 * Steps through a fixed row of screens and derives the footer's titles and actions from the
 * current screen and the install model's state. Both buttons end in move(), the single place that
 * changes screen, or in a callback that the window's owner supplies. The titles and the actions
 * test the same conditions, so a change to one needs the other.
 */
#include "app/model/GettingStartedViewModel.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Observed.hpp"

namespace zumbrel {

std::optional<GettingStartedViewModel::Screen> GettingStartedViewModel::screen(int raw) {
    if (raw < 0 || raw >= static_cast<int>(allScreens.size())) return std::nullopt;
    return allScreens[static_cast<std::size_t>(raw)];
}

GettingStartedViewModel::GettingStartedViewModel(std::unique_ptr<TourInstallModel> install,
                                                 std::unique_ptr<TourAlertsModel> alerts, QObject* parent)
    : QObject(parent), install_(std::move(install)), alerts_(std::move(alerts)) {}

void GettingStartedViewModel::move(Screen to, bool forward) {
    // The direction is assigned before the screen, so a handler of screenChanged already reads the
    // direction of this move.
    assignObserved(forward_, forward, [this] { emit forwardChanged(); });
    assignObserved(screen_, to, [this] { emit screenChanged(); });
    // Arriving here from either side refreshes the CLI command, provided the install model has an
    // app.
    if ((to == Screen::ready || to == Screen::done) && install_->app())
        install_->app()->commandLine().refreshCLICommand();
}

void GettingStartedViewModel::next() {
    // Stopping at the last screen keeps the cast in range: ready (6) may become done (7), but
    // nothing becomes 8.
    if (screen_ == Screen::done) return;
    move(static_cast<Screen>(static_cast<int>(screen_) + 1), true);
}

void GettingStartedViewModel::back() {
    if (screen_ == Screen::value) return;
    move(static_cast<Screen>(static_cast<int>(screen_) - 1), false);
}

bool GettingStartedViewModel::installNotLinked() const {
    return install_->state() == TourInstallModel::State::notLinked;
}

void GettingStartedViewModel::primary() {
    switch (screen_) {
        case Screen::done:
            if (onOpenApp) onOpenApp();
            return;
        case Screen::ready:
            // The install model decides which callback to run: the first advances the tour, the
            // second closes it.
            install_->primary([this] { next(); }, [this] {
                if (onClose) onClose();
            });
            return;
        default: next(); return;
    }
}

void GettingStartedViewModel::secondary() {
    if (screen_ == Screen::value) {
        if (onClose) onClose();
    } else if (screen_ == Screen::ready && installNotLinked()) {
        next();
    } else {
        back();
    }
}

QString GettingStartedViewModel::secondaryTitle() const {
    if (screen_ == Screen::value) return QStringLiteral("Skip");
    if (screen_ == Screen::ready && installNotLinked()) return QStringLiteral("Skip for now");
    return QStringLiteral("Back");
}

QString GettingStartedViewModel::primaryTitle() const {
    if (screen_ == Screen::done) return QStringLiteral("Open Zumbrel");
    if (screen_ == Screen::ready && installNotLinked()) return QStringLiteral("Install the CLI");
    return QStringLiteral("Next");
}

bool GettingStartedViewModel::primaryHasArrow() const { return primaryTitle() == QStringLiteral("Next"); }

bool GettingStartedViewModel::primaryEnabled() const {
    // While the check runs the title is already "Next", arrow included, but the button is
    // disabled.
    return !(screen_ == Screen::ready && install_->state() == TourInstallModel::State::checking);
}

}  // namespace zumbrel
