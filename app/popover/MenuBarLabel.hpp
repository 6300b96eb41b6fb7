#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QIcon>

#include <functional>
#include <optional>

#include "app/model/MenuBarViewModel.hpp"
#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

class AppModel;

// What the menu bar shows, kept on the tray icon: its picture in the tray form, and the texts as
// its tooltip (which is also what assistive technology reads of a tray icon): the label's text
// first, then the accessibility text (see `MenuBarViewModel::toolTip`).
//
// Follows the model: every change of what the content reads asks for one redraw on the next turn
// of the event loop, so that a refresh, which changes the snapshots and the time together, redraws
// once. A redraw that finds the content and the colour scheme as last drawn gives the tray nothing:
// tray hosts fetch the whole icon again on every change.
class MenuBarLabel final : public QObject {
    Q_OBJECT

public:
    // Where the label goes: the tray icon's setters.
    struct Tray {
        std::function<void(const QIcon&)> setIcon;
        std::function<void(const QString&)> setToolTip;
    };

    // Draws the model's content at once. `model` must outlive the label.
    MenuBarLabel(const AppModel& model, ColorScheme scheme, Tray tray, QObject* parent = nullptr);

    void setColorScheme(ColorScheme scheme);

    // What the tray shows now.
    const MenuBarContent& content() const { return *drawn_; }

private:
    void redrawSoon();
    void redraw();

    const AppModel& model_;
    Tray tray_;
    ColorScheme scheme_;
    std::optional<MenuBarContent> drawn_;
    ColorScheme drawnScheme_;
    bool scheduled_ = false;
};

}  // namespace zumbrel
