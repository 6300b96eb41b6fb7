#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

namespace zumbrel {

// A padlock on a 24-unit grid of the shorter side of `rect`, anchored at its top-left: a rounded
// body with the shackle's outline joined to it, to be filled in a colour of the caller's choice.
QPainterPath LockGlyph(const QRectF& rect);

// The padlock as a menu item's icon, filled with `colour`, sharp at `scale` device pixels per pixel;
// the same whether the item is enabled or not.
QIcon LockIcon(const QColor& colour, qreal scale);

// Marks a project or account limited to some accounts: a disc of diameter `size` with a thin
// border and the padlock in the tertiary grey at its centre. Reads the colour scheme.
class LockBadge final : public QWidget {
public:
    explicit LockBadge(qreal size, QWidget* parent = nullptr);

    // The square the padlock is drawn in, 0.62 of the disc, centred on it.
    QRectF glyphFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

}  // namespace zumbrel
