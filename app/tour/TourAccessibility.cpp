/*
 * Stores a role as a dynamic property on a widget, and an accessibility factory later turns that
 * property into an interface with the role.
 */
#include "app/tour/TourAccessibility.hpp"

#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace zumbrel {

namespace {

constexpr const char* roleProperty = "zumbrelAccessibleRole";

QAccessibleInterface* drawnView(const QString&, QObject* object) {
    auto* view = qobject_cast<QWidget*>(object);
    if (!view) return nullptr;
    const QVariant role = view->property(roleProperty);
    // Widgets without the property get null, which leaves them to Qt's other factories.
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(view, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void setAccessibleRole(QWidget* view, QAccessible::Role role) {
    static const bool installed = [] {
        // The static initialiser registers the factory once, on first use.
        QAccessible::installFactory(drawnView);
        return true;
    }();
    (void)installed;
    view->setProperty(roleProperty, static_cast<int>(role));
}

}  // namespace zumbrel
