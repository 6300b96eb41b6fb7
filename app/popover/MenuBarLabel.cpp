/*
 * Carries the model's menu bar content to the tray's two setters. Model signals and scheme changes
 * both pass through `redrawSoon`, while the constructor draws directly, so `content()` has a value
 * from the start.
 */
#include "app/popover/MenuBarLabel.hpp"

#include <utility>

#include "app/kit/MenuBarDrawing.hpp"
#include "app/model/AppModel.hpp"

namespace zumbrel {

MenuBarLabel::MenuBarLabel(const AppModel& model, ColorScheme scheme, Tray tray, QObject* parent)
    : QObject(parent), model_(model), tray_(std::move(tray)), scheme_(scheme), drawnScheme_(scheme) {
    for (const auto changed : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::nowChanged})
        connect(&model_, changed, this, &MenuBarLabel::redrawSoon);
    redraw();
}

void MenuBarLabel::setColorScheme(ColorScheme scheme) {
    scheme_ = scheme;
    redrawSoon();
}

void MenuBarLabel::redrawSoon() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing, so that a change arriving during the redraw is scheduled
            // again and not lost.
            scheduled_ = false;
            redraw();
        },
        Qt::QueuedConnection);
}

void MenuBarLabel::redraw() {
    MenuBarContent content = model_.menuBarContent();
    if (drawn_ && *drawn_ == content && drawnScheme_ == scheme_) return;
    // The tooltip is compared by itself, as the icon can change while the text stays the same.
    if (const std::string tip = MenuBarViewModel::toolTip(content); !drawn_ || MenuBarViewModel::toolTip(*drawn_) != tip)
        tray_.setToolTip(QString::fromStdString(tip));
    tray_.setIcon(MenuBarDrawing::trayIcon(content, scheme_));
    drawn_ = std::move(content);
    drawnScheme_ = scheme_;
}

}  // namespace zumbrel
