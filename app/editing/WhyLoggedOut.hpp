#pragma once

#include <QtWidgets/QWidget>

#include <optional>

#include "core/model/Profile.hpp"

class QLabel;

namespace zumbrel {

// Why a logged-out account is logged out, for the small popover of its row: either the login
// ended, or the profile's folder is now signed into another account than the one recorded for it
// (`drift`); then how to fix it and, for Claude, how to switch accounts without causing it.
// 320 points wide; every text wraps and is shown as written.
class WhyLoggedOut final : public QWidget {
public:
    WhyLoggedOut(const Profile& profile, const std::optional<Account>& drift, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* explanationLabel() const { return explanation_; }
    QLabel* switchingLabel() const { return switching_; }  // null except for Claude
    QLabel* closingLabel() const { return closing_; }

    // Its width, and the height its wrapped texts take there.
    QSize sizeHint() const override;

private:
    QLabel* title_;
    QLabel* explanation_;
    QLabel* switching_ = nullptr;
    QLabel* closing_;
};

}  // namespace zumbrel
