#pragma once

#include <QtGui/QAccessible>

class QWidget;

namespace zumbrel {

// Gives a drawn view (a widget without children that draws its parts itself) an accessible role
// of its own; its name is the widget's accessibleName, and assistive tools see no parts inside.
void setAccessibleRole(QWidget* view, QAccessible::Role role);

}  // namespace zumbrel
