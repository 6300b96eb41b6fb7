/*
 * Draws one profile as a row and keeps it in step with the model. The constructor builds the parts
 * that stay, with an empty lane and menu; refresh() fills them and runs again on each
 * setProfile(). It compares what the badges, lane and menu show with what they should show and
 * rebuilds a part when the two differ, so a repeated call disturbs nothing. needsLogin() chooses
 * between the status look and the login look. Changes made from the menu go to the model, and
 * their futures go to the pane through `changed`.
 */
#include "app/editing/ProfileRow.hpp"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "app/editing/WhyLoggedOut.hpp"
#include "app/kit/Avatar.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/OnScreen.hpp"
#include "app/kit/PaletteTone.hpp"
#include "app/kit/PinGlyph.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {
namespace {

using Tone = std::function<QColor(ColorScheme)>;

// A capsule behind its content, in one tone.
class CapsuleBox final : public QWidget {
public:
    // The tone is kept as a function and asked at paint time, so the capsule takes the colour
    // scheme in force at each repaint.
    explicit CapsuleBox(Tone fill) : fill_(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Capsule(QRectF(rect())), fill_(environment::colorScheme(this)));
    }

private:
    Tone fill_;
};

// "DEFAULT" or "HIDDEN" on the faint capsule.
QWidget* badge(const QString& text) {
    auto* box = new CapsuleBox(Theme::fill);
    auto* row = tightRow(box, 0);
    row->setContentsMargins(6, 1, 6, 1);
    auto* label = plainLabel(text, Theme::font(10, QFont::DemiBold), Theme::secondary);
    row->addWidget(label);
    // badges() reads this name back to learn what the row shows, so it must equal the word
    // refresh() asks for.
    box->setAccessibleName(text);
    return box;
}

QWidget* pinnedBadge() {
    auto* box = new CapsuleBox([](ColorScheme scheme) { return Theme::withOpacity(Theme::violet(scheme), 0.12); });
    auto* row = tightRow(box, 3);
    row->setContentsMargins(6, 1, 6, 1);
    auto* pin = new Glyph(QSize(9, 9), [](QPainter& painter, const QRectF& frame, const QColor& colour) {
        paintPinGlyph(painter, frame, true, colour);
    }, Theme::violet);
    row->addWidget(pin, 0, Qt::AlignVCenter);
    row->addWidget(plainLabel(QStringLiteral("PINNED"), Theme::font(10, QFont::DemiBold), Theme::deepViolet));
    box->setAccessibleName(QStringLiteral("PINNED"));
    return box;
}

// The dot and label of the state when no login is needed.
std::pair<Tone, QString> statusLook(const std::optional<UsageStatus>& status) {
    if (!status) return {Theme::tertiary, QStringLiteral("Not polled yet")};
    return std::visit(
        [](const auto& value) -> std::pair<Tone, QString> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, UsageStatus::Ok>) return {Theme::ok, QStringLiteral("Logged in")};
            if constexpr (std::is_same_v<T, UsageStatus::Stale>) return {Theme::warning, QStringLiteral("Stale")};
            if constexpr (std::is_same_v<T, UsageStatus::Unavailable>)
                return {Theme::warning, QStringLiteral("Usage unavailable")};
            // The remaining statuses end here. LoggedOut doesn't get this far from a row:
            // needsLogin() catches it first and the lane shows the buttons instead.
            return {Theme::tertiary, QStringLiteral("Logged in")};
        },
        status->value);
}

}  // namespace

// A profile without a status yet doesn't need a login for that reason alone: it stays on the
// status side and reads "Not polled yet".
bool ProfileRow::needsLogin(const Profile& profile, const AppModel& model) {
    if (profile.state == ProfileState::pending) return true;
    if (model.drift(profile)) return true;
    const auto status = model.status(profile.id);
    return status && std::holds_alternative<UsageStatus::LoggedOut>(status->value);
}

// Takes the first line that applies, in the same order as needsLogin(). By the third test pending
// and drift are ruled out, so needsLogin() can be true there only for a logged-out status. After
// that comes the snapshot's identity, and last the tool's name, when there is no snapshot, no
// identity, or neither an email nor a plan in it.
std::string ProfileRow::subtitle(const Profile& profile, const AppModel& model) {
    if (profile.state == ProfileState::pending) return "Not logged in yet";
    if (const auto drift = model.drift(profile)) return "Using " + drift->email;
    if (needsLogin(profile, model)) return "Logged out";
    if (const auto found = model.snapshots().find(profile.id); found != model.snapshots().end() && found->second.identity) {
        const Identity& identity = *found->second.identity;
        std::string text;
        if (identity.email) text = *identity.email;
        // Email and plan are joined by a dot; a plan alone stands without one, so the line doesn't
        // start with a separator.
        if (identity.plan) text += (text.empty() ? "" : " · ") + PlanName::display(*identity.plan);
        if (!text.empty()) return text;
    }
    return std::string(provider::displayName(profile.provider));
}

ProfileRow::ProfileRow(const Profile& profile, AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), profile_(profile), model_(model), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    avatar_ = new Avatar(profile_.provider, 28, false);
    row->addWidget(avatar_, 0, Qt::AlignVCenter);

    // The id with its badges, over the subtitle.
    auto* texts = new QWidget;
    auto* column = tightColumn(texts, 1);
    texts_ = column;
    badgeRow_ = new QWidget;
    auto* nameLine = tightRow(badgeRow_, 6);
    id_ = plainLabel(QString(), Theme::font(13, QFont::DemiBold), Theme::primary);
    nameLine->addWidget(id_);
    nameLine->addStretch(1);
    column->addWidget(badgeRow_);
    subtitle_ = plainLabel(QString(), Theme::font(11), Theme::secondary);
    // The text's own width is ignored and the label may shrink to one pixel, so a long email can't
    // widen the row or push the lane and the menu out. It gets the width the stretch leaves.
    subtitle_->setMinimumWidth(1);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(subtitle_);
    row->addWidget(texts, 1);

    // The state, or what fixes it.
    lane_ = new QWidget;
    // 130 wide; wider only where the font needs it for Log In Again and Why?.
    lane_->setMinimumWidth(130);
    tightRow(lane_, 0);
    row->addWidget(lane_, 0, Qt::AlignVCenter);

    // The menu of every other command.
    menuButton_ = new QToolButton;
    menuButton_->setText(QStringLiteral("···"));
    menuButton_->setFont(Theme::font(14, QFont::Bold));
    followTone(menuButton_, QPalette::ButtonText, Theme::secondary);
    menuButton_->setToolTip(QStringLiteral("More"));
    menuButton_->setAccessibleName(QStringLiteral("More"));
    menuButton_->setAutoRaise(true);
    menuButton_->setFixedSize(26, 26);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    // Qt draws an arrow on a button that has a menu; this removes it and leaves the square to the
    // dots.
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menu_ = new QMenu(menuButton_);
    menuButton_->setMenu(menu_);
    row->addWidget(menuButton_, 0, Qt::AlignVCenter);
    // Needs the widgets above to exist. `laneLogin_` and `menuKey_` are still unset, so this first
    // call fills both the lane and the menu.
    refresh();
}

void ProfileRow::setProfile(const Profile& profile) {
    profile_ = profile;
    refresh();
}

void ProfileRow::refresh() {
    const bool login = needsLogin(profile_, model_);
    const std::optional<Profile> pinned = model_.config().pinned();
    const bool isPinned = pinned && pinned->id == profile_.id;

    avatar_->setDimmed(login);
    id_->setText(PlainText::oneLine(profile_.id.rawValue));
    id_->setTone(login ? Theme::secondary : Theme::primary);
    QStringList wanted;
    if (profile_.isDefault()) wanted << QStringLiteral("DEFAULT");
    if (isPinned) wanted << QStringLiteral("PINNED");
    if (profile_.hidden) wanted << QStringLiteral("HIDDEN");
    if (wanted != badges()) {
        auto* nameLine = static_cast<QHBoxLayout*>(badgeRow_->layout());
        // Runs from the end so that taking an item out doesn't shift the ones still to visit. The
        // id stays, and so does the stretch, whose item has no widget. A badge leaves the layout
        // before it is dropped, so badges() stops counting it at once.
        for (int i = nameLine->count() - 1; i >= 0; --i)
            if (QWidget* child = nameLine->itemAt(i)->widget(); child != nullptr && child != id_) {
                nameLine->removeWidget(child);
                dropLater(child);
            }
        // Index 0 is the id, so badges go in from 1 and push the stretch along: DEFAULT at 1 and
        // HIDDEN at 2 leave it at 3.
        int at = 1;
        for (const QString& name : wanted)
            nameLine->insertWidget(at++, name == QStringLiteral("PINNED") ? pinnedBadge() : badge(name), 0,
                                   Qt::AlignVCenter);
    }
    subtitle_->setText(PlainText::oneLine(subtitle(profile_, model_)));
    subtitle_->setTone(login ? Theme::tertiary : Theme::secondary);

    // While a login stays needed the buttons are kept, so the "Why?" button above an open popup
    // survives a refresh.
    if (laneLogin_ != login) {
        laneLogin_ = login;
        fillLane(login);
    } else if (!login) {
        const auto [tone, text] = statusLook(model_.status(profile_.id));
        // `status_` isn't null here: `laneLogin_` is false, so the last fill made the label.
        if (status_->text() != text) fillLane(false);
    }

    // `pinned` names the other profile that pinning this one would replace. It is empty when
    // nothing is pinned or when this row holds the pin.
    MenuKey key{.isPinned = isPinned,
                .pinned = pinned && !isPinned ? std::optional(pinned->id.rawValue) : std::nullopt,
                .hidden = profile_.hidden,
                .isDefault = profile_.isDefault()};
    if (menuKey_ != key) {
        menuKey_ = key;
        fillMenu(key);
    }
}

// Swaps the lane's whole content. The three pointers are cleared first because they point into the
// old content. Afterwards either the two buttons or the status label is set, never both, so users
// of logInButton(), whyButton() and statusLabel() must expect null.
void ProfileRow::fillLane(bool login) {
    clearLater(*lane_->layout());
    logIn_ = nullptr;
    why_ = nullptr;
    status_ = nullptr;
    auto* inside = new QWidget;
    if (login) {
        auto* buttons = tightRow(inside, 6);
        auto* pill = new CapsuleBox(Theme::fill);
        auto* pillRow = tightRow(pill, 0);
        pillRow->setContentsMargins(10, 4, 10, 4);
        pillRow->addWidget(plainLabel(QStringLiteral("Log In Again"), Theme::font(11, QFont::DemiBold), Theme::primary));
        logIn_ = new PlainButton(pill);
        logIn_->setAccessibleName(QStringLiteral("Log In Again"));
        connect(logIn_, &QAbstractButton::clicked, this, [this] {
            if (actions_.logIn) actions_.logIn();
        });
        buttons->addWidget(logIn_);
        why_ = new PlainButton(plainLabel(QStringLiteral("Why?"), Theme::font(11, QFont::DemiBold), Theme::deepViolet));
        why_->setAccessibleName(QStringLiteral("Why?"));
        connect(why_, &QAbstractButton::clicked, this, &ProfileRow::showWhy);
        buttons->addWidget(why_);
        buttons->addStretch(1);
    } else {
        const auto [tone, text] = statusLook(model_.status(profile_.id));
        auto* state = tightRow(inside, 5);
        state->addWidget(Glyph::dot(7, tone), 0, Qt::AlignVCenter);
        status_ = plainLabel(text, Theme::font(11), [](ColorScheme scheme) {
            return Theme::withOpacity(Theme::primary(scheme), 0.8);
        });
        state->addWidget(status_);
        state->addStretch(1);
    }
    lane_->layout()->addWidget(inside);
}

// The items act on `profile_` as it is when they are chosen, not as it was when the menu was
// filled. So the key needs just what alters an item, its title or its enabled state; a new profile
// name, for instance, needs no refill.
void ProfileRow::fillMenu(const MenuKey& key) {
    menu_->clear();
    if (key.isPinned) {
        menu_->addAction(QStringLiteral("Unpin"), this, [this] { changed(model_.unpin()); });
    } else {
        // With a profile `work` pinned elsewhere the item reads "Pin (replaces work)".
        const QString title = key.pinned ? QStringLiteral("Pin (replaces ") + PlainText::oneLine(*key.pinned) + QLatin1Char(')')
                                         : QStringLiteral("Pin");
        QAction* pin = menu_->addAction(title, this, [this] { changed(model_.pin(profile_)); });
        pin->setEnabled(!key.hidden);
    }
    menu_->addAction(QStringLiteral("Rename…"), this, [this] {
        if (actions_.rename) actions_.rename();
    });
    menu_->addAction(QStringLiteral("Log In Again"), this, [this] {
        if (actions_.logIn) actions_.logIn();
    });
    menu_->addAction(QStringLiteral("Copy Launch Command"), this,
                     [this] { model_.launching().copyLaunchCommand(profile_, std::nullopt); });
    if (key.hidden) {
        menu_->addAction(QStringLiteral("Show in ") + QLatin1String(SystemWords().panel()), this,
                         [this] { changed(model_.setHidden(profile_, false)); });
    } else {
        menu_->addAction(QStringLiteral("Hide from ") + QLatin1String(SystemWords().panel()), this,
                         [this] { changed(model_.setHidden(profile_, true)); });
    }
    menu_->addSeparator();
    menu_->addAction(key.isDefault ? QStringLiteral("Remove from Zumbrel…") : QStringLiteral("Remove Profile…"), this,
                     [this] {
                         if (actions_.remove) actions_.remove();
                     });
}

void ProfileRow::changed(const QFuture<std::optional<std::string>>& change) const {
    if (actions_.changed) actions_.changed(change);
}

void ProfileRow::setRefusalLine(QLabel* line) {
    // The first line given stays for the row's life; a later one is ignored and isn't put in the
    // layout.
    if (refusal_ != nullptr) return;
    refusal_ = line;
    texts_->addWidget(line);
}

QStringList ProfileRow::badges() const {
    QStringList names;
    QLayout* line = badgeRow_->layout();
    for (int i = 0; i < line->count(); ++i)
        if (QWidget* child = line->itemAt(i)->widget(); child != nullptr && !child->accessibleName().isEmpty())
            names << child->accessibleName();
    return names;
}

void ProfileRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closing also deletes the popup, which empties `whyPopup_`.
    if (whyPopup_ != nullptr) whyPopup_->close();
}

void ProfileRow::showWhy() {
    if (!why_) return;
    // A frameless popup under the button; it goes when it loses the pointer's grab.
    auto* popup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WhyLoggedOut(profile_, model_.drift(profile_)));
    // Sizing comes first because the position needs the popup's width. The popup is centred 4
    // pixels under the button: a button 30 wide and a popup 230 wide give an offset of 15 - 115 =
    // -100 from the button's left edge.
    popup->adjustSize();
    placeOnScreen(popup, why_->mapToGlobal(QPoint(why_->width() / 2 - popup->width() / 2, why_->height() + 4)));
    whyPopup_ = popup;
    popup->show();
}

}  // namespace zumbrel
