#pragma once

#include <QtWidgets/QWidget>

class QVBoxLayout;

#include <functional>
#include <optional>

#include "app/kit/ElidedText.hpp"
#include "app/model/AccountRow.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Usage.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

class Avatar;
class PlainButton;
class UsageBar;
class PercentText;

// The one-line summary of an account in the accounts list: its tool and id, whether it can be
// used and why not, and how much of its tightest limit is left; red when nearly exhausted, with a
// "Log in" button when the account needs a login. A click on the row itself is the list's to
// handle; the row's only action is that button, which calls `onLogIn`.
//
// The list gives the row the account's new values as the model changes (`setRow`): its bars and
// figure animate to them. The row keeps no state but whether the pointer is over it.
// `previewHover` draws it as if the pointer were. Reads the colour scheme and the motion policy
// from its environment.
class CompactRow final : public QWidget {
public:
    CompactRow(Profile profile, std::optional<UsageSnapshot> snapshot, std::optional<UsageStatus> status,
               bool isRefreshing, std::optional<Account> drift, double nearLimit, Time now, bool previewHover,
               std::function<void()> onLogIn, QWidget* parent = nullptr);

    const AccountRow& row() const { return row_; }
    // New values of the same account (`row.profile` keeps its id).
    void setRow(AccountRow row, bool previewHover);
    bool hovering() const { return hovering_; }

    Avatar* avatar() const { return avatar_; }
    // The subtitle's line, which carries the help tool tip.
    QWidget* subtitleView() const { return subtitle_; }
    // The "Log in" button; null unless the account needs a login.
    PlainButton* logIn() const { return logIn_; }
    // The figure left; null unless the value column shows one.
    PercentText* figure() const { return figure_; }
    UsageBar* upperBar() const { return upperBar_; }
    UsageBar* lowerBar() const { return lowerBar_; }

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeBars();
    QWidget* makeValue();
    void fillValue();
    void describe();
    void setHovering(bool hovering);
    // Colours held by children as values, set again when the scheme changes.
    void restyle();

    AccountRow row_;
    bool previewHover_;
    std::function<void()> onLogIn_;
    bool hovering_ = false;

    Avatar* avatar_ = nullptr;
    ElidedText* title_ = nullptr;
    ElidedText* subtitle_ = nullptr;
    QWidget* bars_ = nullptr;
    QVBoxLayout* value_ = nullptr;
    ElidedText* tag_ = nullptr;
    QWidget* chevron_ = nullptr;
    PlainButton* logIn_ = nullptr;
    PercentText* figure_ = nullptr;
    UsageBar* upperBar_ = nullptr;
    UsageBar* lowerBar_ = nullptr;
};

}  // namespace zumbrel
