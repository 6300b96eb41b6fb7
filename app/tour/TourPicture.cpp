/*
 * Shows the drawn example for one tour screen and gives it a spoken description. A single function
 * picks the picture for the screen and either measures it or paints it, so the height given to the
 * layout and the drawing come from the same choice. The colour scheme is read from the environment
 * at each measurement and each paint and is not stored, so a scheme change needs no state to be
 * updated here.
 */
#include "app/tour/TourPicture.hpp"

#include <QtGui/QPainter>

#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/tour/TourAccessibility.hpp"
#include "app/tour/TourPictures.hpp"

namespace zumbrel {

namespace {

using Screen = GettingStartedViewModel::Screen;

// The picture of a screen at `width`: its height, or (with a painter) it drawn.
qreal drawn(Screen screen, ColorScheme scheme, qreal width, QPainter* painter) {
    const PictureColors colors(scheme);
    const QRectF bounds(0, 0, width, 0);
    // A generic lambda, so a picture type needs no more than `height(width)` and `paint(painter,
    // rect)`. `bounds` starts with no height and is stretched to the measured one before painting.
    const auto go = [&](const auto& picture) {
        const qreal height = picture.height(width);
        if (painter) picture.paint(*painter, bounds.adjusted(0, 0, 0, height));
        return height;
    };
    switch (screen) {
        case Screen::value: return go(ValuePicture{colors});
        case Screen::keepGoing: return go(TerminalPicture{TerminalPicture::continueLines(), scheme});
        case Screen::accounts: return go(AccountsPicture{colors});
        case Screen::projects: return go(ProjectsPicture{colors});
        case Screen::terminal: return go(TerminalChoicePicture{colors});
        case Screen::launch: return go(LaunchPicture{colors});
        case Screen::ready: return go(TerminalPicture{TerminalPicture::launchLines(), scheme});
        case Screen::done: return go(MenuBarPicture{scheme});
    }
    // Reached when `screen` holds a value outside the cases above; the picture then has no height
    // of its own.
    return 0;
}

// Room below a picture for the pointer where it reaches past the drawing.
qreal overhang(Screen screen) { return screen == Screen::accounts || screen == Screen::launch ? 12 : 0; }

}  // namespace

TourPicture::TourPicture(Screen screen, QWidget* parent) : QWidget(parent), screen_(screen) {
    // The role first: a name set while assistive tools listen builds the element at once.
    setAccessibleRole(this, QAccessible::Graphic);
    setAccessibleName(label(screen));
    // The picture is an illustration, so clicks pass through to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height follows from the width, and the fixed vertical policy keeps a layout from
    // stretching or squeezing it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString TourPicture::label(Screen screen) {
    switch (screen) {
        case Screen::value:
            return QStringLiteral(
                "Example: claude-work has 70% left and resets in 9 hours, so Zumbrel uses it next. codex-personal "
                "has 45% left and resets in 2.5 days, so it can wait.");
        case Screen::keepGoing:
            return QStringLiteral(
                "Example: a terminal warns that claude-work is at 92% of its weekly limit. Running zumbrel claude "
                "--continue picks the same conversation back up on claude-personal.");
        case Screen::accounts:
            return QStringLiteral(
                "Example: Settings, Profiles, with the pointer on Add Profile above two Claude accounts, "
                "claude-work and claude-personal, both logged in.");
        case Screen::projects:
            return QStringLiteral(
                "Example: the menu bar's Projects tab, where Add Folder adds a project; here the folder api, with "
                "Claude Code pinned to claude-work and Codex on auto.");
        case Screen::terminal:
            return QStringLiteral("Example: Settings, Launch, with the Terminal menu open and the pointer on Ghostty.");
        case Screen::launch:
            return QStringLiteral(
                "Example: Zumbrel's menu bar icon opens its panel, with the pointer on Launch for claude-work.");
        case Screen::ready:
            return QStringLiteral(
                "Example: zumbrel claude in a terminal starts claude-work, auto, with 70% of the week left.");
        case Screen::done:
            return QStringLiteral(
                "Example: the right end of the menu bar, where Zumbrel's icon sits next to the clock.");
    }
    return {};
}

int TourPicture::heightForWidth(int width) const {
    // The null painter means measure without drawing. Rounding up keeps a fractional last row: a
    // picture 244.2 high with an overhang of 12 asks for 257.
    return static_cast<int>(std::ceil(drawn(screen_, environment::colorScheme(this), width, nullptr) +
                                      overhang(screen_)));
}

QSize TourPicture::sizeHint() const { return {544, heightForWidth(544)}; }

bool TourPicture::event(QEvent* event) {
    // Measuring reads the scheme, so the layout is asked to measure again when the environment
    // changes.
    if (event->type() == environment::changed()) updateGeometry();
    return QWidget::event(event);
}

void TourPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painting goes by the width alone; any overhang stays below the picture's own rectangle,
    // still inside the widget.
    drawn(screen_, environment::colorScheme(this), width(), &painter);
}

}  // namespace zumbrel
