#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/kit/SettingsBlocks.hpp"
#include "core/model/Profile.hpp"

class QAbstractButton;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace zumbrel {

class AppModel;
class Avatar;

// One line of the profiles pane: the profile's avatar, id and badges, whom it is signed in as,
// its state at a glance (or Log In Again and "Why?" when it needs a login), and a "···" menu of
// every other command. Pin, hide, show and copy go straight to the model; log in again, rename
// and remove are the pane's, through the row's actions.
//
// Drawn from the profile and the model; the pane hands it the profile again whenever either
// changes (`setProfile`), and it redraws in place: an open menu or "Why?" popup stays open.
class ProfileRow final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> logIn;
        std::function<void()> rename;
        std::function<void()> remove;
        // A change from the menu went to the model: how it ends, with the sentence it was refused
        // with, if any.
        std::function<void(const QFuture<std::optional<std::string>>&)> changed;
    };

    ProfileRow(const Profile& profile, AppModel& model, Actions actions, QWidget* parent = nullptr);

    // The profile needs a sign-in: pending, signed into another account than recorded, or logged
    // out.
    static bool needsLogin(const Profile& profile, const AppModel& model);
    // The line under the id.
    static std::string subtitle(const Profile& profile, const AppModel& model);

    const Profile& profile() const { return profile_; }
    // The same profile as the configuration has it now, drawn with the model as it is now.
    void setProfile(const Profile& profile);
    QLabel* idLabel() const { return id_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // The state's label, or null when the row offers Log In Again instead.
    QLabel* statusLabel() const { return status_; }
    QAbstractButton* logInButton() const { return logIn_; }
    QAbstractButton* whyButton() const { return why_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    Avatar* avatar() const { return avatar_; }
    // The badges shown after the id, in order ("DEFAULT", "PINNED", "HIDDEN").
    QStringList badges() const;
    // The "Why?" popup while it is shown.
    QWidget* whyPopup() const { return whyPopup_; }
    // Shows the "Why?" popup under its button.
    void showWhy();
    // Puts `line` under the subtitle, where the pane says why a change of this row was refused.
    void setRefusalLine(QLabel* line);
    QLabel* refusalLine() const { return refusal_; }

protected:
    // The "Why?" popup goes with its row.
    void hideEvent(QHideEvent* event) override;

private:
    // What the menu's items depend on: whether this profile is pinned, the pinned profile's id,
    // hidden, on the tool's default folder.
    struct MenuKey {
        bool isPinned = false;
        std::optional<std::string> pinned;
        bool hidden = false;
        bool isDefault = false;
        bool operator==(const MenuKey&) const = default;
    };
    void refresh();
    void fillLane(bool login);
    void fillMenu(const MenuKey& key);
    void changed(const QFuture<std::optional<std::string>>& change) const;

    Profile profile_;
    AppModel& model_;
    Actions actions_;
    Avatar* avatar_ = nullptr;
    ToneLabel* id_ = nullptr;
    ToneLabel* subtitle_ = nullptr;
    QVBoxLayout* texts_ = nullptr;
    QLabel* refusal_ = nullptr;
    QLabel* status_ = nullptr;
    QAbstractButton* logIn_ = nullptr;
    QAbstractButton* why_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QWidget* badgeRow_ = nullptr;
    QWidget* lane_ = nullptr;
    // What the lane and the menu show now.
    std::optional<bool> laneLogin_;
    std::optional<MenuKey> menuKey_;
    // Clears itself when the popup goes, also while the row itself is being destroyed.
    QPointer<QWidget> whyPopup_;
};

}  // namespace zumbrel
