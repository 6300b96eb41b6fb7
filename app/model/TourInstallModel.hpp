#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <optional>

namespace zumbrel {

class AppModel;

// The command-line link as the tour's last screens show it, and the install the tour offers.
// Holds no state of its own: it reads the app model's link status and shell check and changes
// with them. Lives on the GUI thread.
class TourInstallModel final : public QObject {
    Q_OBJECT

public:
    enum class State { checking, installed, linkedNotFound, notLinked };

    // `previewState`, when given, is what `state` always gives. `openSettings` none: the app
    // model's settings window.
    explicit TourInstallModel(AppModel* app, std::optional<State> previewState = std::nullopt,
                              std::function<void()> openSettings = {}, QObject* parent = nullptr);

    AppModel* app() const;
    const std::optional<State>& previewState() const { return previewState_; }
    State state() const;

    // The tour's primary button on the install screen: moves on once the link works or is known
    // to be linked, installs it when it is not linked, and otherwise hands over to the settings
    // window's Command Line page with the reason, after closing the tour.
    void primary(const std::function<void()>& next, const std::function<void()>& close);

    static constexpr const char* installFailedPrefix = "Couldn't install the CLI: ";
    static constexpr const char* foreignReason =
        "Something else is at ~/.local/bin/zumbrel, so Install left it alone. Replace it here if you want to.";

signals:
    void stateChanged();

private:
    void handOver(const std::function<void()>& close, std::string reason);

    QPointer<AppModel> app_;
    std::optional<State> previewState_;
    std::function<void()> openSettings_;
};

}  // namespace zumbrel
