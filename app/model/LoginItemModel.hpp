#pragma once

#include <QtCore/QObject>

#include <iostream>
#include <memory>
#include <string>

#include "app/model/LoginItemService.hpp"

namespace zumbrel {

// Open at Login as the General settings pane shows it, and the switch that turns it on or off.
// Lives on the GUI thread; the service's calls are synchronous and quick (a small file).
class LoginItemModel final : public QObject {
    Q_OBJECT

public:
    // What the pane shows. Two states are equal when their kinds are, and for `failed` their texts.
    class State {
    public:
        enum class Kind { enabled, disabled, requiresApproval, failed };

        static State enabled() { return State(Kind::enabled, {}); }
        static State disabled() { return State(Kind::disabled, {}); }
        static State requiresApproval() { return State(Kind::requiresApproval, {}); }
        // The last attempt failed with this sentence.
        static State failed(std::string text) { return State(Kind::failed, std::move(text)); }

        Kind kind() const { return kind_; }
        // The failure's sentence; empty for every other kind.
        const std::string& text() const { return text_; }

        bool operator==(const State&) const = default;

    private:
        State(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

        Kind kind_;
        std::string text_;
    };

    // Starts from the state the service's status gives.
    explicit LoginItemModel(std::unique_ptr<LoginItemService> service, QObject* parent = nullptr);
    ~LoginItemModel() override;

    const State& state() const { return state_; }
    // Replaces the state; a new failure (one that differs from the current state) is recorded
    // as a problem under "app".
    void setState(State state);

    // The state derived from the service's status again, replacing a failure; the pane calls it
    // whenever the app becomes active, so a change made elsewhere shows.
    void refresh();
    // Turns Open at Login on or off, then shows the resulting status, or the failure.
    void set(bool enabled);

    // For the pane's button that opens the system's login-item settings.
    LoginItemService& service() const { return *service_; }

    // The state a status stands for: enabled and requires approval as they are, anything else
    // disabled.
    static State derivedState(LoginItemStatus status);

    // Turns the login item off for an uninstall, before any window exists: nothing to do unless
    // it is enabled or awaiting approval. Gives the process's exit status: 0, or 1 after one line
    // "Couldn't turn off Open at Login: <sentence>" on `errors`.
    static int unregisterForUninstall(LoginItemService& service, std::ostream& errors = std::cerr);

signals:
    void stateChanged();

private:
    std::unique_ptr<LoginItemService> service_;
    State state_ = State::disabled();
};

}  // namespace zumbrel
