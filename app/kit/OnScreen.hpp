#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

class QWidget;

namespace zumbrel {

// Where a window of `size` whose top-left corner the app wants at `wanted` goes so that it lies
// inside `available`: moved in from whichever edge it crosses. A window larger than the area
// starts at the area's top or left edge, so its beginning stays in view.
QPoint keptInside(QPoint wanted, QSize size, QRect available);

// Moves the top-level `window`, at its current size, to `wanted` (global coordinates of its
// top-left corner) kept inside the available area (without panels and docks) of the screen
// under `wanted`, else of the window's own screen. Every popup, menu and window the app places
// itself goes through here.
void placeOnScreen(QWidget* window, QPoint wanted);

// Moves the top-level `window` to the middle of the available area of the screen under the
// pointer (else the primary screen), kept inside that area.
void centreOnScreen(QWidget* window);

}  // namespace zumbrel
