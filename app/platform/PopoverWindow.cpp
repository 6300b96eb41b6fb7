#include "app/platform/PopoverWindow.hpp"

#include <QtGui/QCloseEvent>
#include <QtGui/QHideEvent>

#include <algorithm>

namespace zumbrel {
namespace {

// The start of a span of `length` placed at `start`, moved to lie within [low, low + room); a
// span longer than the room starts at `low`, so its beginning stays visible.
int keepInside(int start, int length, int low, int room) {
    return std::max(low, std::min(start, low + room - length));
}

}  // namespace

QPoint popoverPosition(QRect iconGeometry, QSize popover, QRect available, QPoint cursor) {
    const QRect anchor = iconGeometry.isEmpty() ? QRect(cursor, QSize(1, 1)) : iconGeometry;
    const int x = anchor.x() + (anchor.width() - popover.width()) / 2;
    const int below = anchor.y() + anchor.height();
    const int above = anchor.y() - popover.height();
    const int availableBottom = available.y() + available.height();
    int y = below;
    if (below + popover.height() > availableBottom) {
        // Above when it fits there; else on the side with more room, pushed inside below.
        if (above >= available.y() || anchor.y() - available.y() > availableBottom - below) y = above;
    }
    return {keepInside(x, popover.width(), available.x(), available.width()),
            keepInside(y, popover.height(), available.y(), available.height())};
}

PopoverWindow::PopoverWindow(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setFixedWidth(fixedWidth);
    resize(fixedWidth, initialHeight);
}

void PopoverWindow::showAsPopup(QPoint position) {
    if (windowMode_) return showAsWindow();
    move(position);
    show();
    raise();
    activateWindow();
}

void PopoverWindow::showAsWindow() {
    if (!windowMode_) {
        windowMode_ = true;
        hide();
        setWindowFlags(Qt::Window);
        setWindowTitle(QStringLiteral("Zumbrel"));
    }
    show();
    raise();
    activateWindow();
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spontaneous hides are the window system's (minimising, a workspace switch), not a closing.
    if (!event->spontaneous()) emit hidden();
}

void PopoverWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

}  // namespace zumbrel
