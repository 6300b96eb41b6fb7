#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

#include "app/model/GettingStartedViewModel.hpp"

namespace zumbrel {

// What the presenter needs of a tour window; the window itself lives with the views.
class TourWindowPort {
public:
    virtual ~TourWindowPort() = default;
    // Shown and not minimised away counts as shown too: the desktop's idea of visible.
    virtual bool isShown() const = 0;
    // Brings a shown window forward where it is (restoring it when minimised) and activates it.
    virtual void bringForward() = 0;
    // Centres the window on the screen under the pointer, shows it and activates it.
    virtual void present() = 0;
    // Hides the window; it is kept until the next tour replaces it.
    virtual void close() = 0;
};

// Keeps at most one tour window: brings a shown one forward, or builds a fresh window with a
// fresh view model. Lives on the GUI thread.
class GettingStartedPresenter final : public QObject {
    Q_OBJECT

public:
    struct Ports {
        // Builds the window of a view model; none: no tour can open.
        std::function<std::unique_ptr<TourWindowPort>(GettingStartedViewModel& model)> makeWindow;
        std::function<std::unique_ptr<TourInstallModel>()> makeInstall;
        std::function<std::unique_ptr<TourAlertsModel>()> makeAlerts;
        // The menu-bar popover: whether it is shown, and closing it.
        std::function<bool()> popoverVisible;
        std::function<void()> closePopover;
        // The action that opens the menu-bar panel, or none when it can't be opened.
        std::function<std::function<void()>()> panelOpener;
        // The desktop's alert sound.
        std::function<void()> alertSound;
    };

    explicit GettingStartedPresenter(Ports ports, QObject* parent = nullptr);
    ~GettingStartedPresenter() override;

    Ports& ports() { return ports_; }
    // Whether a window can be built.
    bool canShow() const { return static_cast<bool>(ports_.makeWindow); }

    // The current tour: kept after it closes, until the next show() replaces it.
    TourWindowPort* window() const { return window_.get(); }
    GettingStartedViewModel* model() const { return model_.get(); }

    // Closes the popover, then brings the shown tour forward, or opens a new one on its first
    // screen.
    void show();

private:
    void openApp(TourWindowPort* window);

    Ports ports_;
    // The window goes before its model: it reads the model to the end.
    std::unique_ptr<GettingStartedViewModel> model_;
    std::unique_ptr<TourWindowPort> window_;
};

}  // namespace zumbrel
