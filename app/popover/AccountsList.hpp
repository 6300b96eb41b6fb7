#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>
#include <optional>
#include <vector>

#include "app/kit/Motion.hpp"
#include "app/kit/NextTurn.hpp"
#include "model/ProfileID.hpp"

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
// Everything is rebuilt from the model when what it shows changes, at most once per turn of the
// event loop. An account already shown in this appearance doesn't grow its bars in again when
// its view is rebuilt.
class AccountsList final : public QWidget {
    Q_OBJECT

public:
    // `previewHover` draws that account's row as if the pointer were over it (pictures).
    explicit AccountsList(AppModel& model, std::optional<ProfileID> previewHover = std::nullopt,
                          QWidget* parent = nullptr);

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

    // Builds the list from the model now, rather than on the next turn of the event loop.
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

    void clear();

    AppModel& model_;
    std::optional<ProfileID> previewHover_;
    std::optional<ProfileID> selected_;
    QVBoxLayout* column_;
    ExpandedCard* card_ = nullptr;
    std::vector<CompactRow*> rows_;
    std::map<QObject*, ProfileID> rowIds_;
    // The accounts shown since the list last appeared: their bars have revealed themselves.
    std::vector<ProfileID> shown_;
    Overlay* overlay_;
    NextTurn rebuildLater_;
    motion::ClockedAnimation morph_;
};

}  // namespace zumbrel
