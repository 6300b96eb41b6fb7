#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace zumbrel {

class AppModel;
class Callout;
class LoginItemModel;
class PlainButton;
class SettingsRow;
class SettingsSwitch;
class Updater;
class UninstallSheet;

// The settings window's General page, the one it opens on: Open at Login, automatic update checks
// with a manual check and the update status, the usage-sharing group with its what's-sent sheet,
// the way to report a problem and, pinned under them, the way to uninstall. It keeps no settings of its own: the login item, the updater
// and the report window belong to the model. A fresh login-item model is made with the page and
// reads the system's state again whenever the application becomes active.
class GeneralPane final : public QWidget {
    Q_OBJECT

public:
    // The usage-sharing pieces, made by those who build them. Without a group the page shows none;
    // without a sheet it neither shows one nor serves the model's request for it.
    struct Usage {
        // The group; `showSheet` asks the page to present the sheet.
        std::function<QWidget*(AppModel& model, std::function<void()> showSheet)> group;
        // The sheet's view; `close` dismisses it.
        std::function<QWidget*(AppModel& model, std::function<void()> close)> sheet;
    };

    GeneralPane(AppModel& model, QWidget* parent = nullptr);
    GeneralPane(AppModel& model, Usage usage, QWidget* parent = nullptr);
    ~GeneralPane() override;

    // The automatic-check row's detail: "Zumbrel <version>", then when the updater last checked
    // (in the user's locale and this machine's zone), or that it has not yet.
    static QString updatesDetail(const Updater& updater);
    // The line beside "Check Now".
    static QString updateStatus(const Updater& updater);

    // What the page shows now, for its tests.
    LoginItemModel& loginItem() const { return *loginItem_; }
    SettingsSwitch* loginSwitch() const { return loginSwitch_; }
    // The login item's notice (its approval or failure), none when it needs none.
    Callout* loginCallout() const { return loginCallout_; }
    SettingsSwitch* updatesSwitch() const { return updatesSwitch_; }
    QLabel* updatesDetailLabel() const;
    QLabel* updateStatusLabel() const { return updateStatus_; }
    PlainButton* checkNowButton() const { return checkNow_; }
    PlainButton* reportButton() const { return report_; }
    // The open what's-sent sheet, none while closed.
    QDialog* whatsSentSheet() const { return whatsSent_; }
    // "Uninstall…", and the uninstall sheet it opened, none while closed.
    PlainButton* uninstallButton() const { return uninstallButton_; }
    UninstallSheet* uninstallSheet() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followLoginItem();
    void followUpdater();
    void takeUsageRequest();
    void showWhatsSent();
    QWidget* uninstallSection();
    // Opens the uninstall sheet for a fresh uninstall model, which goes with the sheet.
    void startUninstall();

    AppModel& model_;
    Usage usage_;
    std::unique_ptr<LoginItemModel> loginItem_;
    SettingsSwitch* loginSwitch_;
    QVBoxLayout* loginLayout_;
    Callout* loginCallout_ = nullptr;
    SettingsRow* updatesRow_;
    SettingsSwitch* updatesSwitch_;
    QLabel* updateStatus_;
    PlainButton* checkNow_;
    PlainButton* report_;
    QPointer<QDialog> whatsSent_;
    PlainButton* uninstallButton_ = nullptr;
    QPointer<UninstallSheet> uninstall_;
    bool shown_ = false;
};

}  // namespace zumbrel
