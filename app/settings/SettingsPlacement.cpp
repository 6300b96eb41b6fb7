#include "app/settings/SettingsPlacement.hpp"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/platform/PopoverWindow.hpp"

namespace zumbrel {
namespace {

// Space kept between the window and the edges of the available area.
constexpr int sideMargin = 8;
// Distance of the window from the panel the icon sits in.
constexpr int panelGap = 50;

double middle(int start, int length) { return start + length / 2.0; }

}  // namespace

std::optional<QPoint> settingsWindowPosition(std::optional<QRect> statusItem, QSize window,
                                             const std::vector<PlacementScreen>& screens,
                                             std::optional<PlacementScreen> primary) {
    if (!statusItem) return std::nullopt;
    const auto touched = std::find_if(screens.begin(), screens.end(),
                                      [&](const PlacementScreen& screen) { return screen.frame.intersects(*statusItem); });
    const std::optional<PlacementScreen> screen = touched != screens.end() ? std::optional(*touched) : primary;
    if (!screen) return std::nullopt;
    const QRect area = screen->available;
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();

    int x = static_cast<int>(std::lround(middle(statusItem->x(), statusItem->width()) - window.width() / 2.0));
    x = std::max(x, area.x() + sideMargin);
    x = std::min(x, areaRight - sideMargin - window.width());

    const bool bottomPanel = middle(statusItem->y(), statusItem->height()) >
                             middle(screen->frame.y(), screen->frame.height());
    // Under a bottom panel a tall window would push its title bar off the top, out of reach.
    const int y = bottomPanel ? std::max(areaBottom - panelGap - window.height(), area.y()) : area.y() + panelGap;
    return QPoint(x, y);
}

SettingsPlacement::SettingsPlacement(StatusItemFrame statusItemFrame, MakeRoot makeRoot, QObject* parent)
    : QObject(parent), statusItemFrame_(std::move(statusItemFrame)), makeRoot_(std::move(makeRoot)) {}

SettingsPlacement::~SettingsPlacement() = default;

void SettingsPlacement::open() {
    if (!window_) {
        auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
        window->setWindowTitle(QStringLiteral("Zumbrel Settings"));
        // A menu-bar app goes on when its settings close.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->setMinimumSize(minimumSize);
        window->resize(initialSize);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        if (makeRoot_) layout->addWidget(makeRoot_());
        window->installEventFilter(this);
        window_ = std::move(window);
    }
    show();
}

void SettingsPlacement::show() {
    if (!window_) return;
    // Cleared even when no placement can be done: only the next close asks for one again.
    const bool placing = std::exchange(needsPlacement_, false);
    if (placing) {
        std::vector<PlacementScreen> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back({screen->geometry(), screen->availableGeometry()});
        std::optional<PlacementScreen> primary;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            primary = PlacementScreen{screen->geometry(), screen->availableGeometry()};
        const auto frame = statusItemFrame_ ? statusItemFrame_() : std::nullopt;
        if (const auto position = settingsWindowPosition(frame, window_->frameGeometry().size(), screens, primary))
            window_->move(*position);
    }
    // Without a tray the popover is the app's only way back: it stays.
    if (popover_ && popover_ != window_.get() && popover_->isVisible() && !popover_->isWindowMode()) popover_->hide();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (placing) {
        // No control of a freshly placed window starts focused. Qt hands the focus to the first
        // control when the window becomes active, which the window manager may grant later.
        focusToClear_ = true;
        QTimer::singleShot(0, this, &SettingsPlacement::clearFocus);
    }
}

void SettingsPlacement::clearFocus() {
    if (!focusToClear_ || !window_ || !window_->isActiveWindow()) return;
    focusToClear_ = false;
    if (QWidget* focused = window_->focusWidget()) focused->clearFocus();
}

bool SettingsPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        if (event->type() == QEvent::Close) needsPlacement_ = true;
        // After Qt has given the activated window its focus.
        if (event->type() == QEvent::WindowActivate && focusToClear_)
            QTimer::singleShot(0, this, &SettingsPlacement::clearFocus);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zumbrel
