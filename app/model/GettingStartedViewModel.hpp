#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/model/TourAlertsModel.hpp"
#include "app/model/TourInstallModel.hpp"

namespace zumbrel {

// The getting-started tour without its window: the screen shown, the direction of the last move,
// and what the footer's two buttons say and do on each screen. Owns the tour's alerts and install
// models. Lives on the GUI thread.
class GettingStartedViewModel final : public QObject {
    Q_OBJECT

public:
    enum class Screen { value = 0, keepGoing, accounts, projects, terminal, launch, ready, done };
    static constexpr std::array<Screen, 8> allScreens = {Screen::value,    Screen::keepGoing, Screen::accounts,
                                                         Screen::projects, Screen::terminal,  Screen::launch,
                                                         Screen::ready,    Screen::done};
    // The screen of a raw value 0 to 7; none for any other.
    static std::optional<Screen> screen(int raw);

    GettingStartedViewModel(std::unique_ptr<TourInstallModel> install, std::unique_ptr<TourAlertsModel> alerts,
                            QObject* parent = nullptr);

    Screen screen() const { return screen_; }
    // True after next(), false after back().
    bool forward() const { return forward_; }
    TourInstallModel& install() const { return *install_; }
    TourAlertsModel& alerts() const { return *alerts_; }

    // Closes the tour; does nothing until the window's presenter sets it.
    std::function<void()> onClose;
    // Ends the tour and opens the menu-bar panel; does nothing until set.
    std::function<void()> onOpenApp;

    void next();
    void back();
    // The footer's right-hand button, and Return.
    void primary();
    // The footer's left-hand button.
    void secondary();
    QString secondaryTitle() const;
    QString primaryTitle() const;
    // Whether the right-hand button is followed by an arrow: exactly when it says "Next".
    bool primaryHasArrow() const;
    // Whether the right-hand button does anything: not while the install screen waits for the
    // link check.
    bool primaryEnabled() const;

signals:
    void screenChanged();
    void forwardChanged();

private:
    void move(Screen to, bool forward);
    bool installNotLinked() const;

    std::unique_ptr<TourInstallModel> install_;
    std::unique_ptr<TourAlertsModel> alerts_;
    Screen screen_ = Screen::value;
    bool forward_ = true;
};

}  // namespace zumbrel
