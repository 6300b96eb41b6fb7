#include "app/platform/PopoverWindow.hpp"

#include <QtGui/QCloseEvent>
#include <QtGui/QHideEvent>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PopoverWindow::setContent(QWidget* content) {
    if (content_ != nullptr) {
        layout()->removeWidget(content_);
        delete content_;
    }
    content_ = content;
    if (content_ != nullptr) layout()->addWidget(content_);
    // With content, the window follows its size hint whenever the content's layout changes.
    layout()->setSizeConstraint(content_ != nullptr ? QLayout::SetFixedSize : QLayout::SetDefaultConstraint);
}

void PopoverWindow::showAsPopup(const PopoverAnchor& anchor) {
    if (windowMode_) return showAsWindow();
    anchor_ = anchor;
    // Sized before it is placed, so that a panel opening above the icon sits right against it.
    layout()->activate();
    move(popoverPosition(anchor, size()));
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

void PopoverWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!windowMode_ && anchor_ && isVisible()) move(popoverPosition(*anchor_, size()));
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
