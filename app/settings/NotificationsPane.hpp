#pragma once

#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core/model/Settings.hpp"

class QLabel;

namespace zumbrel {

class Callout;
class NotificationsModel;
class RefusalLines;
class SettingsMenu;
class SettingsModel;
class SettingsSwitch;
class StepSlider;

// The Notifications page of the settings window: the three kinds of notice with their switches
// and thresholds, a warning while no notification server shows notices, and a sample notice. It
// keeps no setting of its own: it shows the model's configuration, follows each reload, and
// writes every change at once; a change the store refuses is said under the row it was made in.
class NotificationsPane final : public QWidget {
public:
    // The "When at least" menu's shares left, and the hours of the menu after it.
    static constexpr std::array<double, 3> percents = {0.25, 0.5, 0.75};
    static constexpr std::array<double, 4> hours = {6, 12, 24, 48};

    // In a scroll view, as the settings window shows it; `scrollable` false shows it without one.
    NotificationsPane(SettingsModel& settings, NotificationsModel& notifications, bool scrollable = true,
                      QWidget* parent = nullptr);

    // Whether the notification server shows notices: none until it first answers.
    std::optional<bool> allowed() const { return allowed_; }

    SettingsSwitch* nearLimitSwitch() const { return nearLimit_; }
    SettingsSwitch* expiringSwitch() const { return expiring_; }
    SettingsSwitch* resetSwitch() const { return reset_; }
    QWidget* thresholdLine() const { return thresholdLine_; }
    StepSlider* thresholdSlider() const { return threshold_; }
    QLabel* thresholdText() const { return thresholdText_; }
    QWidget* expiryLine() const { return expiryLine_; }
    SettingsMenu* percentMenu() const { return percentMenu_.menu; }
    SettingsMenu* hoursMenu() const { return hoursMenu_.menu; }
    Callout* deniedCallout() const { return denied_; }
    // The lines under the three rows that say why a change was refused.
    RefusalLines& refusals() const { return *refusals_; }
    QLabel* nearLimitRefusal() const { return nearLimitRefused_; }
    QLabel* expiringRefusal() const { return expiringRefused_; }
    QLabel* resetRefusal() const { return resetRefused_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A menu of one stored number: the fixed values, then the stored one when it is none of them.
    struct ValueMenu {
        SettingsMenu* menu = nullptr;
        std::vector<double> values;
    };

    QWidget* rows();
    SettingsSwitch* toggle(bool Settings::Notifications::*field, const QString& label, QLabel* refused);
    void menu(ValueMenu& target, double Settings::Notifications::*field, QLabel* refused);
    void refreshMenu(ValueMenu& target, const std::vector<double>& options, double current,
                     const std::function<QString(double)>& title);

    void refresh();
    void refreshPermission();
    // Writes `change`; the controls show what is stored once it is done, and a refusal shows on
    // `refused`.
    void write(std::function<void(Settings::Notifications&)> change, QLabel* refused);

    SettingsModel& settings_;
    NotificationsModel& notifications_;
    RefusalLines* refusals_;
    QLabel* nearLimitRefused_;
    QLabel* expiringRefused_;
    QLabel* resetRefused_;
    std::optional<bool> allowed_;
    SettingsSwitch* nearLimit_ = nullptr;
    SettingsSwitch* expiring_ = nullptr;
    SettingsSwitch* reset_ = nullptr;
    QWidget* thresholdLine_ = nullptr;
    StepSlider* threshold_ = nullptr;
    QLabel* thresholdText_ = nullptr;
    QWidget* expiryLine_ = nullptr;
    ValueMenu percentMenu_;
    ValueMenu hoursMenu_;
    Callout* denied_ = nullptr;
};

// A still picture of a near-limit notice, as the example under the settings.
class NotificationExample final : public QWidget {
public:
    explicit NotificationExample(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zumbrel
