/*
 * Draws a two-part launch button and runs the card's actions from it. The widget itself paints the
 * capsule, highlight and separator, and its two child buttons lie over that with only their own
 * text. New inputs switch the whole button on or off, and refill the menu only when the project
 * lists differ from the copies kept at the last fill. Clicks go through the callbacks in
 * `CardActions`, each checked before it is called, so any of them may be left empty.
 */
#include "app/popover/LaunchButton.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Lock.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

// A disabled button keeps its shape, faded.
constexpr qreal disabledOpacity = 0.45;


// A menu item's title shows an ampersand as it is, not as the mark of a shortcut.

// The half that opens the menu: "▼" in white, with no arrow of the style's own.
class MenuHalf final : public QToolButton {
public:
    // `InstantPopup` makes a press open the menu at once, as this half has no action of its own.
    // With `NoFocus` neither a click nor the Tab key moves the keyboard focus here.
    explicit MenuHalf(QWidget* parent) : QToolButton(parent) {
        setFont(Theme::font(9));
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("More launch options"));
    }

    // The glyph's size rounded up, plus the margins that `paintEvent` takes off again: 7 left, 10
    // right, 6 above and below. A glyph 8.2 wide and 11.3 high gives 9 + 17 = 26 by 12 + 12 = 24.
    // Change the margins in both places together.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(glyph()))) + 7 + 10,
                static_cast<int>(std::ceil(metrics.height())) + 2 * 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Leaving out the base class's painting is what drops the style's frame and arrow. Nothing is
    // filled, so the parent's capsule shows through. The parent's painter opacity doesn't carry
    // over to a child, so the disabled fade is set here again.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isEnabled() ? 1 : 0.6);
        painter.setFont(font());
        painter.setPen(Theme::onFill(environment::colorScheme(this)));
        painter.drawText(QRectF(rect()).adjusted(7, 6, -10, -6), Qt::AlignCenter, glyph());
    }

private:
    static QString glyph() { return QStringLiteral("▼"); }
};

}  // namespace

LaunchButton::LaunchButton(const AccountCard::Inputs& inputs, CardActions actions, QWidget* parent)
    : QWidget(parent), provider_(inputs.profile.provider), actions_(std::move(actions)) {
    auto* title = new QLabel(QStringLiteral("Launch"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(Theme::font(12, QFont::DemiBold));
    title->setContentsMargins(12, 6, 6, 6);
    QPalette white = title->palette();
    const ColorScheme scheme = environment::colorScheme(this);
    // Without a group, `setColor` sets the role for all groups, so the disabled colour has to be
    // set after it or it would be overwritten.
    white.setColor(QPalette::WindowText, Theme::onFill(scheme));
    white.setColor(QPalette::Disabled, QPalette::WindowText, Theme::onFillDisabled(scheme));
    title->setPalette(white);
    launchHalf_ = new PlainButton(title, this);
    launchHalf_->setAccessibleName(QStringLiteral("Launch"));
    launchHalf_->setToolTip(PlainText::toolTipText(
        QStringLiteral("Start %1 on %2 in your terminal")
            .arg(PlainText::text(provider::displayName(provider_)), PlainText::text(inputs.profile.id.rawValue))));
    connect(launchHalf_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onLaunch) actions_.onLaunch(std::nullopt);
    });

    menuHalf_ = new MenuHalf(this);
    menu_ = new QMenu(this);
    // Needs `menu_` to exist already, and `actions_` to be set, since the entries take their
    // callbacks from it.
    fillMenu(inputs);
    menuHalf_->setMenu(menu_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(launchHalf_, 0, Qt::AlignVCenter);
    row->addSpacing(1);  // the separator, drawn with the capsule
    row->addWidget(menuHalf_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
    // Comes after `setGraphicsEffect`, because `restyle` finds the shadow through
    // `graphicsEffect()`.
    restyle();

    // Comes last: disabling sends the change event that turns the shadow off, and before the
    // effect was installed there would be nothing to turn off. The children, menu half included,
    // are disabled along with the button.
    setEnabled(AccountCard::canLaunch(inputs));
}

void LaunchButton::setInputs(const AccountCard::Inputs& inputs) {
    setEnabled(AccountCard::canLaunch(inputs));
    // Skipping the refill when both lists are unchanged keeps a routine update from emptying a
    // menu the user has open.
    if (inputs.projects != projects_ || inputs.disallowedProjects != disallowedProjects_) fillMenu(inputs);
}

void LaunchButton::fillMenu(const AccountCard::Inputs& inputs) {
    projects_ = inputs.projects;
    disallowedProjects_ = inputs.disallowedProjects;
    // `clear()` removes the entries, but the submenus stay alive as children of `menu_` and would
    // pile up with each refill. `deleteLater` waits for the event loop, so a submenu still
    // handling an event isn't destroyed in the middle of it. This has to run before the new
    // submenus are added, or it would remove them too.
    for (QMenu* submenu : menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) submenu->deleteLater();
    menu_->clear();
    for (const AccountCard::LaunchMenuEntry entry : AccountCard::launchMenuEntries(inputs)) {
        switch (entry) {
        case AccountCard::LaunchMenuEntry::launchInProject:
            fillProjects(menu_->addMenu(QStringLiteral("Launch in Project")), inputs, actions_.onLaunch);
            break;
        case AccountCard::LaunchMenuEntry::launchInFolder:
            connect(menu_->addAction(QStringLiteral("Launch in Folder…")), &QAction::triggered, this, [this] {
                if (actions_.onLaunchInFolder) actions_.onLaunchInFolder();
            });
            break;
        case AccountCard::LaunchMenuEntry::divider:
            menu_->addSeparator();
            break;
        case AccountCard::LaunchMenuEntry::copyLaunchCommand:
            connect(menu_->addAction(QStringLiteral("Copy Launch Command")), &QAction::triggered, this, [this] {
                if (actions_.onCopy) actions_.onCopy(std::nullopt);
            });
            break;
        case AccountCard::LaunchMenuEntry::copyForProject:
            fillProjects(menu_->addMenu(QStringLiteral("Copy for Project")), inputs, actions_.onCopy);
            break;
        }
    }
}

// Serves both project submenus, which differ only in `action`. Each item holds its own copy of the
// callback and the path, so it depends on neither `inputs` nor the references passed in.
void LaunchButton::fillProjects(QMenu* submenu, const AccountCard::Inputs& inputs,
                                const std::function<void(const std::optional<std::string>&)>& action) {
    for (const AccountCard::Project& project : inputs.projects) {
        QAction* item = submenu->addAction(PlainText::menuTitle(project.name));
        // The data is the display form of the path; the click uses the raw path captured below.
        item->setData(PlainText::text(project.path));
        connect(item, &QAction::triggered, this, [action, path = project.path] {
            if (action) action(path);
        });
    }
    const auto line = AccountCard::disallowedLine(inputs);
    if (!line) return;
    if (line->separator) submenu->addSeparator();
    QAction* disallowed = submenu->addAction(line->text);
    // The lock takes the menu's disabled text colour of the moment it opens: the scheme may have
    // changed since the menu was made.
    const auto paintLock = [submenu, disallowed] {
        disallowed->setIcon(
            LockIcon(submenu->palette().color(QPalette::Disabled, QPalette::WindowText), submenu->devicePixelRatioF()));
    };
    paintLock();
    // With the item as context, the connection ends when the item is deleted, so the captured
    // pointer is never used after that.
    connect(submenu, &QMenu::aboutToShow, disallowed, paintLock);
    disallowed->setEnabled(false);
    disallowed->setToolTip(PlainText::toolTipText(line->names));
    // A `QMenu` doesn't show its actions' tooltips by default; without this the names set above
    // would stay hidden.
    submenu->setToolTipsVisible(true);
}

bool LaunchButton::event(QEvent* event) {
    // The shadow is in the provider's colour of the scheme the button is placed in.
    if (environment::schemeMayHaveChanged(event))
        restyle();
    return QWidget::event(event);
}

void LaunchButton::restyle() {
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect()))
        shadow->setColor(Theme::withOpacity(Theme::provider(provider_, environment::colorScheme(this)), 0.35));
}

// Disabling a parent sends this event too, so the shadow follows the effective state and not just
// calls to `setEnabled` on this widget.
void LaunchButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        if (auto* shadow = graphicsEffect()) shadow->setEnabled(isEnabled());
        update();
    }
    QWidget::changeEvent(event);
}

void LaunchButton::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    const QColor colour = Theme::provider(provider_, scheme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1 : disabledOpacity);
    const QRectF capsule(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(Capsule(capsule));

    // A thin highlight on the top rim only: the capsule's inner edge within the top point.
    painter.save();
    // The outline below runs round the whole capsule; the clip lets only its top unit through.
    painter.setClipRect(QRectF(capsule.left(), capsule.top(), capsule.width(), 1));
    painter.setPen(QPen(Theme::withOpacity(Theme::onFill(scheme), 0.3), 0.5));
    painter.setBrush(Qt::NoBrush);
    // The inset is half the 0.5 pen width, so the stroke covers 0 to 0.5 inside the edge and
    // doesn't spill over it.
    painter.drawPath(Capsule(capsule.adjusted(0.25, 0.25, -0.25, -0.25)));
    painter.restore();

    // The separator between the halves: 1 wide, 14 high, centred.
    const qreal x = launchHalf_->geometry().right() + 1;
    // `QRect::right()` is the last column inside, so one more is the gap left by `addSpacing(1)`:
    // a launch half at 0 and 80 wide has `right()` 79 and the line at 80. With a height of 26 it
    // starts at (26 - 14) / 2 = 6.
    painter.fillRect(QRectF(x, (height() - 14) / 2.0, 1, 14), Theme::withOpacity(Theme::onFill(scheme), 0.35));
}

}  // namespace zumbrel
