/*
 * Ties the tray icon to the popover: a Trigger on the icon ends in opening the popover, hiding it
 * or dropping the click. The popover's `hidden` signal records when something else closed it, and
 * the next Trigger is measured against that time. When no tray is there at start, a timer polls
 * for one and either shows the icon or turns the popover into a window. Once put away, clicks and
 * requests to open do nothing.
 */
#include "app/platform/TrayIcon.hpp"

#include "app/platform/AppMark.hpp"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zumbrel {

TrayIcon::TrayIcon(PopoverWindow& popover, TrayIconOptions options, QObject* parent)
    : QObject(parent), popover_(popover), options_(std::move(options)) {
    icon_.setIcon(markIcon());
    icon_.setToolTip(QStringLiteral("Zumbrel"));
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) triggered();
    });
    connect(&popover_, &PopoverWindow::hidden, this, [this] {
        if (!hidingItself_ && !popover_.isWindowMode()) dismissedAt_ = options_.clock();
    });

    if (options_.trayAvailable()) {
        icon_.show();
        return;
    }
    const auto interval = std::max(options_.recheckEvery, std::chrono::milliseconds(1));
    // Whole checks that fit the wait: 10000 ms at 1000 ms gives 10, while 500 ms at 1000 ms
    // divides to 0 and is raised to 1.
    checksLeft_ = std::max<int>(1, static_cast<int>(options_.giveUpAfter / interval));
    recheck_.setInterval(interval);
    connect(&recheck_, &QTimer::timeout, this, &TrayIcon::checkForTray);
    recheck_.start();
}

QIcon TrayIcon::markIcon() {
    const QColor grey(0x88, 0x88, 0x88);
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) icon.addPixmap(QPixmap::fromImage(appMark(QSize(size, size), grey)));
    return icon;
}

void TrayIcon::triggered() {
    if (putAway_) return;
    if ((options_.modifiers() & Qt::ControlModifier) && icon_.contextMenu() != nullptr) {
        icon_.contextMenu()->popup(QCursor::pos());
        return;
    }
    if (popover_.isVisible()) {
        // `hidden` is emitted while hide() runs. Without the flag this closing would count as a
        // click outside, and a quick next click would be dropped.
        hidingItself_ = true;
        popover_.hide();
        hidingItself_ = false;
        return;
    }
    // Taken out as it is read, so one closing drops at most one Trigger: closed at 0 ms, a Trigger
    // at 120 ms is dropped and another at 200 ms opens.
    const auto dismissedAt = std::exchange(dismissedAt_, std::nullopt);
    if (dismissedAt && options_.clock() - *dismissedAt < options_.reopenGuard) return;
    showPopover();
}

void TrayIcon::putAway() {
    putAway_ = true;
    recheck_.stop();
    icon_.hide();
}

void TrayIcon::showPopover() {
    if (putAway_) return;
    const QRect iconGeometry = icon_.geometry();
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(iconGeometry.isEmpty() ? cursor : iconGeometry.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(cursor, popover_.size());
    popover_.showAsPopup({iconGeometry, cursor, available});
}

void TrayIcon::checkForTray() {
    if (options_.trayAvailable()) {
        recheck_.stop();
        icon_.show();
        return;
    }
    if (--checksLeft_ > 0) return;
    recheck_.stop();
    popover_.showAsWindow();
    std::fputs("Zumbrel: no system tray is available, so its panel opens as a window.\n", stderr);
    std::fflush(stderr);
}

}  // namespace zumbrel
