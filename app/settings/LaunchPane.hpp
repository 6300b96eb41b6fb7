#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/model/Mapping.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Settings.hpp"

class QLabel;

namespace zumbrel {

class Launching;
class RefusalLines;
class SettingsMenu;
class SettingsModel;
class SettingsSwitch;
class StepSlider;

// The Launch page of the settings window: the terminal sessions open in, the account each tool
// uses outside registered projects, the floor under which automatic choice passes an account
// over, and Claude's status-line tip. It keeps no setting of its own: it shows the model's
// configuration, follows each reload, and writes every change at once; a change the store
// refuses is said under the control it was made with.
class LaunchPane final : public QWidget {
public:
    // In a scroll view, as the settings window shows it; `scrollable` false shows it without one.
    LaunchPane(SettingsModel& settings, const Launching& launching, bool scrollable = true, QWidget* parent = nullptr);

    SettingsMenu* terminalMenu() const { return terminal_; }
    SettingsMenu* fallbackMenu(Provider provider) const { return fallbacks_.at(provider).menu; }
    QLabel* antigravityText() const { return antigravity_; }
    StepSlider* floorSlider() const { return floor_; }
    QLabel* floorText() const { return floorText_; }
    SettingsSwitch* tipSwitch() const { return tip_; }
    // The lines that say why a change was refused: under the terminal menu, the fallbacks, the
    // floor and the tip.
    RefusalLines& refusals() const { return *refusals_; }
    QLabel* terminalRefusal() const { return terminalRefused_; }
    QLabel* fallbackRefusal() const { return fallbackRefused_; }
    QLabel* floorRefusal() const { return floorRefused_; }
    QLabel* tipRefusal() const { return tipRefused_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Fallback {
        SettingsMenu* menu = nullptr;
        // What each entry of the menu stores; none for a divider.
        std::vector<std::optional<Mapping>> mappings;
    };

    QWidget* terminalSection();
    QWidget* fallbackSection();
    QWidget* fallbackRow(Provider provider);
    QWidget* floorAndTip();

    // Shows the model's configuration in every control.
    void refresh();
    void refreshTerminal();
    void refreshFallback(Provider provider);
    // Writes `change` to the settings; the controls show what is stored once it is done, and a
    // refusal shows on `refused`.
    void write(std::function<void(Settings&)> change, QLabel* refused);

    SettingsModel& settings_;
    const Launching& launching_;
    RefusalLines* refusals_;
    QLabel* terminalRefused_;
    QLabel* fallbackRefused_;
    QLabel* floorRefused_;
    QLabel* tipRefused_;
    SettingsMenu* terminal_ = nullptr;
    std::map<Provider, Fallback> fallbacks_;
    QLabel* antigravity_ = nullptr;
    StepSlider* floor_ = nullptr;
    QLabel* floorText_ = nullptr;
    SettingsSwitch* tip_ = nullptr;
};

}  // namespace zumbrel
