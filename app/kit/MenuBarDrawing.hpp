#pragma once

#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <array>

#include "app/model/MenuBarViewModel.hpp"
#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

// Draws what the menu bar shows, in a colour scheme, in one of two forms that share the mark's
// colour, the spark with the outline it cuts out of the mark, and the bar:
//
// - the label: the whole picture, 22 pixels high and as wide as its content: the mark (or, for a
//   text with the spark, the spark alone), then the text, or the bar and the percentage left;
// - the tray: a square, as trays show nothing wider. The mark with its spark, a text's spark alone
//   or else the mark, and for a gauge the mark above a bar across the bottom; the texts belong in
//   the tooltip.
//
// The mark is read from its SVG once per pixel size; a redraw in another colour only fills it.
namespace MenuBarDrawing {

// The sides of the tray icon's pictures, in pixels on a screen of ordinary density.
inline constexpr std::array<int, 5> traySides = {16, 22, 24, 32, 48};

// The primary screen's device pixels per pixel; 2 without a screen.
qreal screenScale();

// The label form, drawn sharp for `scale` device pixels per pixel.
QImage label(const MenuBarContent& content, ColorScheme scheme, qreal scale = screenScale());

// The tray form in a square of `pixels` device pixels.
QImage tray(const MenuBarContent& content, ColorScheme scheme, int pixels);

// The tray form at each of the tray sides, and at those sides times `scale` on a denser screen.
QIcon trayIcon(const MenuBarContent& content, ColorScheme scheme, qreal scale = screenScale());

}  // namespace MenuBarDrawing
}  // namespace zumbrel
