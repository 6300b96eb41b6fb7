#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AccountCard.hpp"

class QAbstractButton;
class QMenu;
class QToolButton;

namespace zumbrel {

// What the user does on an account's card; the accounts list connects each to the app model.
struct CardActions {
    // Launch a session, or copy the command that does, in a folder or none.
    std::function<void(const std::optional<std::string>& folder)> onLaunch;
    std::function<void(const std::optional<std::string>& folder)> onCopy;
    // Ask for a folder, then launch there.
    std::function<void()> onLaunchInFolder;
    // Open the problem report with a text attached.
    std::function<void(const std::string& text)> onReport;
    std::function<void()> onPin;
    std::function<void()> onUnpin;
};

// The card's launch button: a capsule in the provider's colour split into "Launch", which starts
// the account in the terminal with no folder, and a menu half whose menu launches in a project or
// a folder the user picks, or copies the launch command. Disabled, menu and all, for an account
// that isn't active or whose folder is signed in as someone else.
class LaunchButton final : public QWidget {
public:
    LaunchButton(const AccountCard::Inputs& inputs, CardActions actions, QWidget* parent = nullptr);

    // The same account's new inputs: whether it can launch, and its projects.
    void setInputs(const AccountCard::Inputs& inputs);

    QAbstractButton* launchHalf() const { return launchHalf_; }
    QToolButton* menuHalf() const { return menuHalf_; }
    QMenu* menu() const { return menu_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void fillMenu(const AccountCard::Inputs& inputs);
    void fillProjects(QMenu* submenu, const AccountCard::Inputs& inputs,
                      const std::function<void(const std::optional<std::string>&)>& action);

    Provider provider_;
    CardActions actions_;
    QAbstractButton* launchHalf_;
    QToolButton* menuHalf_;
    QMenu* menu_;
    // What the menu was filled from.
    std::vector<AccountCard::Project> projects_;
    std::vector<std::string> disallowedProjects_;
};

}  // namespace zumbrel
