#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/Motion.hpp"
#include "app/kit/NextTurn.hpp"
#include "app/model/DerivedValues.hpp"
#include "app/model/KeyBilling.hpp"
#include "app/popover/LaunchButton.hpp"
#include "app/popover/UsageNoticeMaker.hpp"
#include "core/model/ProfileID.hpp"
#include "core/store/ZumbrelPaths.hpp"

class QVBoxLayout;

namespace zumbrel {

class AppModel;
class CompactRow;
class ExpandedCard;

// The Accounts tab: one account as the expanded card, every other visible account as a compact
// row below it in the popover's order, then the notices about accounts (tools' own logins not yet
// tracked, API-key billing, a home folder open to others), the "Add Account" tile and the update
// on offer. Above them all, a file that can't be read (the configuration, the usage snapshots)
// says so; while the configuration can't be read nothing offers to add an account. A click on a
// row makes that account the card: the row's picture moves to where the card now is while the
// new list fades in (a plain cross-fade under reduced motion).
//
// It follows the model at most once per turn of the event loop, in place: the card stays the same
// view while it shows the same account, and each other account keeps its row, moved as the order
// changes, so bars and figures animate to new values and a menu open on a row or the card stays
// open. The notices are made anew only when what they say changes. An account whose view is made
// again in the same appearance (the card's account returning among the rows) doesn't grow its
// bars in again.
class AccountsList final : public QWidget {
    Q_OBJECT

public:
    // `makeUsageNotice` makes the usage-sharing notice (none: no notice); `previewHover` draws
    // that account's row as if the pointer were over it (pictures).
    explicit AccountsList(AppModel& model, UsageNoticeMaker makeUsageNotice = {},
                          std::optional<ProfileID> previewHover = std::nullopt, QWidget* parent = nullptr);

    // The account the user chose by clicking its row; none until then.
    const std::optional<ProfileID>& selected() const { return selected_; }
    // Chooses an account without animation.
    void setSelected(std::optional<ProfileID> selected);
    // Chooses an account as a click on its row does, animated.
    void select(const ProfileID& id);

    ExpandedCard* card() const { return card_; }
    const std::vector<CompactRow*>& rows() const { return rows_; }
    // Whether the change of card is still being animated.
    bool isMorphing() const { return morph_.isRunning(); }

    // Brings the list up to date with the model now, rather than on the next turn of the event loop.
    void rebuild();

signals:
    void selectedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;

    // What the notices around the card and the rows say.
    struct Notices {
        std::optional<std::string> loadError;
        std::optional<std::string> snapshotsError;
        std::vector<derived::UntrackedLogin> defaultLogins;
        std::vector<KeyBilling> keyBilling;
        bool usageNotice = false;
        std::optional<ZumbrelPaths::PrivacyIssue> homePrivacy;
        std::optional<std::string> update;

        bool operator==(const Notices&) const = default;
    };

    // Takes every account's view away; the next update makes them anew.
    void clear();
    void dropCard();
    void dropRow(const ProfileID& id);
    void updateNotices(bool shown);
    CardActions cardActions();

    AppModel& model_;
    UsageNoticeMaker makeUsageNotice_;
    std::optional<ProfileID> previewHover_;
    std::optional<ProfileID> selected_;
    QVBoxLayout* column_;
    // Above the card: the files that can't be read; below the rows: every other notice.
    QWidget* fileNotices_;
    QWidget* rowStack_;
    QVBoxLayout* rowColumn_;
    QWidget* notices_;
    std::optional<Notices> said_;
    ExpandedCard* card_ = nullptr;
    std::vector<CompactRow*> rows_;
    std::map<ProfileID, CompactRow*> rowsById_;
    std::map<QObject*, ProfileID> rowIds_;
    // The accounts shown since the list last appeared: their bars have revealed themselves.
    std::vector<ProfileID> shown_;
    Overlay* overlay_;
    NextTurn rebuildLater_;
    motion::ClockedAnimation morph_;
};

}  // namespace zumbrel
