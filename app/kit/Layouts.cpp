/*
 * Builds layouts without margins and retires widgets through one path, dropLater, which clearLater
 * applies to the items it takes out.
 */
#include "app/kit/Layouts.hpp"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

namespace zumbrel {

QHBoxLayout* tightRow(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* tightColumn(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void dropLater(QWidget* widget) {
    if (widget == nullptr) return;
    // This has to precede hide(), which would itself pass the focus on.
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && widget->isAncestorOf(focus))
        focus->clearFocus();
    widget->hide();
    widget->deleteLater();
}

void clearLater(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        dropLater(item->widget());
        // takeAt hands over the item, not its widget, which lives on until its deferred deletion.
        delete item;
    }
}

}  // namespace zumbrel
