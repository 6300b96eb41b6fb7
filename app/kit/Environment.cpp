#include "app/kit/Environment.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <functional>

namespace zumbrel::environment {
namespace {

// Each value is a dynamic property of the widget that sets it, so it goes with the widget.
constexpr const char* schemeKey = "zumbrel.environment.colorScheme";
constexpr const char* motionKey = "zumbrel.environment.panelMotion";
constexpr const char* revealDelayKey = "zumbrel.environment.revealDelay";
constexpr const char* screenshotKey = "zumbrel.environment.renderingForScreenshot";

// The value set by `view` or its nearest ancestor that sets `key`; invalid when none does.
QVariant inherited(const QWidget* view, const char* key) {
    for (const QWidget* widget = view; widget != nullptr; widget = widget->parentWidget()) {
        QVariant value = widget->property(key);
        if (value.isValid()) return value;
    }
    return {};
}

// Repaints the subtree and tells each of its widgets that what it inherits may have changed.
void announce(QWidget* view) {
    std::function<void(QWidget*)> visit = [&](QWidget* widget) {
        QEvent event(changed());
        QCoreApplication::sendEvent(widget, &event);
        widget->update();
        for (QObject* child : widget->children())
            if (child->isWidgetType()) visit(static_cast<QWidget*>(child));
    };
    visit(view);
}

void set(QWidget* view, const char* key, const QVariant& value) {
    if (view == nullptr) return;
    view->setProperty(key, value);
    announce(view);
}

}  // namespace

QEvent::Type changed() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool schemeMayHaveChanged(const QEvent* event) {
    const QEvent::Type type = event->type();
    return type == changed() || type == QEvent::Polish || type == QEvent::ParentChange ||
           type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange;
}

ColorScheme colorScheme(const QWidget* view) {
    const QVariant value = inherited(view, schemeKey);
    if (value.isValid()) return value.toInt() == static_cast<int>(ColorScheme::dark) ? ColorScheme::dark
                                                                                      : ColorScheme::light;
    return schemeOf(QGuiApplication::palette());
}

void setColorScheme(QWidget* view, ColorScheme scheme) { set(view, schemeKey, static_cast<int>(scheme)); }

// The motion policy is kept as three bits: reveal bars, reduced, still.
PanelMotion panelMotion(const QWidget* view) {
    const int bits = inherited(view, motionKey).toInt();
    return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

void setPanelMotion(QWidget* view, PanelMotion motion) {
    set(view, motionKey, (motion.revealBars ? 1 : 0) | (motion.reduced ? 2 : 0) | (motion.still ? 4 : 0));
}

double revealDelay(const QWidget* view) {
    const QVariant value = inherited(view, revealDelayKey);
    return value.isValid() ? value.toDouble() : 0.0;
}

void setRevealDelay(QWidget* view, double seconds) { set(view, revealDelayKey, seconds); }

bool renderingForScreenshot(const QWidget* view) { return inherited(view, screenshotKey).toBool(); }

void setRenderingForScreenshot(QWidget* view, bool screenshot) { set(view, screenshotKey, screenshot); }

}  // namespace zumbrel::environment
