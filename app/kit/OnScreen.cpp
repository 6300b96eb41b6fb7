#include "app/kit/OnScreen.hpp"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace zumbrel {
namespace {

// The start of a span of `length` wanted at `start`, moved to lie within [low, low + room).
int keepInside(int start, int length, int low, int room) { return std::max(low, std::min(start, low + room - length)); }

// The window's outer size: its frame counts once it has one; a popup's frame is the window itself.
QSize outerSize(const QWidget* window) { return window->frameGeometry().size().expandedTo(window->size()); }

}  // namespace

QPoint keptInside(QPoint wanted, QSize size, QRect available) {
    if (!available.isValid()) return wanted;
    return {keepInside(wanted.x(), size.width(), available.x(), available.width()),
            keepInside(wanted.y(), size.height(), available.y(), available.height())};
}

void placeOnScreen(QWidget* window, QPoint wanted) {
    if (window == nullptr) return;
    QScreen* screen = QGuiApplication::screenAt(wanted);
    if (screen == nullptr) screen = window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    window->move(screen != nullptr ? keptInside(wanted, outerSize(window), screen->availableGeometry()) : wanted);
}

void centreOnScreen(QWidget* window) {
    if (window == nullptr) return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QSize size = outerSize(window);
    window->move(keptInside(area.center() - QPoint(size.width() / 2, size.height() / 2), size, area));
}

}  // namespace zumbrel
