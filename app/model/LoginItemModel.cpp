#include "app/model/LoginItemModel.hpp"

#include <exception>
#include <utility>

#include "app/model/Observed.hpp"
#include "app/model/Problems.hpp"

namespace zumbrel {

LoginItemModel::LoginItemModel(std::unique_ptr<LoginItemService> service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {
    refresh();
}

LoginItemModel::~LoginItemModel() = default;

LoginItemModel::State LoginItemModel::derivedState(LoginItemStatus status) {
    switch (status) {
        case LoginItemStatus::enabled:
            return State::enabled();
        case LoginItemStatus::requiresApproval:
            return State::requiresApproval();
        case LoginItemStatus::notRegistered:
        case LoginItemStatus::notFound:
            break;
    }
    return State::disabled();
}

void LoginItemModel::setState(State state) {
    const bool newFailure = state.kind() == State::Kind::failed && state != state_;
    const std::string text = state.text();
    if (!assignObserved(state_, std::move(state), [this] { emit stateChanged(); })) return;
    if (newFailure) Problems::record("app", "Open at Login: " + text);
}

void LoginItemModel::refresh() {
    setState(derivedState(service_->status()));
}

void LoginItemModel::set(bool enabled) {
    try {
        if (enabled) {
            service_->registerItem();
        } else {
            service_->unregisterItem();
        }
    } catch (const std::exception& error) {
        // Straight to the failure, without passing through the refreshed status: the failure
        // replaces that status at once, and an intermediate state would make the same failure
        // repeated look new and be recorded again.
        setState(State::failed(error.what()));
        return;
    }
    refresh();
}

int LoginItemModel::unregisterForUninstall(LoginItemService& service, std::ostream& errors) {
    const LoginItemStatus status = service.status();
    if (status != LoginItemStatus::enabled && status != LoginItemStatus::requiresApproval) return 0;
    try {
        service.unregisterItem();
        return 0;
    } catch (const std::exception& error) {
        // One write, so the line reaches the uninstaller whole.
        const std::string line = std::string("Couldn't turn off Open at Login: ") + error.what() + "\n";
        errors.write(line.data(), static_cast<std::streamsize>(line.size()));
        errors.flush();
        return 1;
    }
}

}  // namespace zumbrel
