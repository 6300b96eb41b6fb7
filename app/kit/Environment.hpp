#pragma once

#include <QtCore/QEvent>

#include "app/platform/ColorScheme.hpp"

class QWidget;

namespace zumbrel {

// How the panel may move: whether bars grow in from zero, whether the user asked for reduced
// motion (effects become fades or stop), whether nothing may move continuously.
struct PanelMotion {
    bool revealBars = false;
    bool reduced = false;
    bool still = false;

    bool operator==(const PanelMotion&) const = default;
};

// Values a view inherits from the widgets it sits in. A view reads the value of its nearest
// ancestor (itself included) that sets one; when none does, the app-wide value: for the colour
// scheme, the application palette's (which the app sets from the desktop's appearance), for the
// others their defaults (still panel motion all false, no reveal delay, not for a screenshot).
//
// Setting a value on a widget repaints it and everything inside it, and sends each of those
// widgets an event of type `environment::changed()`, for views that must do more than repaint.
namespace environment {

QEvent::Type changed();

// Whether `event` may have changed the colour scheme a view reads: a value of its environment
// changed, it was polished or put under another parent, or a palette changed (the app's palette
// follows the desktop's scheme, live). A view that keeps a colour of the scheme outside its paint
// event (in a palette, a style sheet, an effect, a child's colours) renews it on these.
bool schemeMayHaveChanged(const QEvent* event);

ColorScheme colorScheme(const QWidget* view);
void setColorScheme(QWidget* view, ColorScheme scheme);

PanelMotion panelMotion(const QWidget* view);
void setPanelMotion(QWidget* view, PanelMotion motion);

// Seconds a revealed fraction waits before it animates in.
double revealDelay(const QWidget* view);
void setRevealDelay(QWidget* view, double seconds);

// Whether views draw still stand-ins of live controls and panes do not scroll.
bool renderingForScreenshot(const QWidget* view);
void setRenderingForScreenshot(QWidget* view, bool screenshot);

}  // namespace environment
}  // namespace zumbrel
