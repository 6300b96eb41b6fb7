/*
 * Both tones are called afresh on each repaint with the scheme read at that moment, so the box
 * keeps no colour between paints.
 */
#include "app/kit/TintedBox.hpp"

#include <QtGui/QPainter>

#include "app/kit/Environment.hpp"

namespace zumbrel {

TintedBox::TintedBox(Tone fill, qreal radius, Tone edge, qreal edgeWidth, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius), edge_(std::move(edge)), edgeWidth_(edgeWidth) {}

void TintedBox::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_(scheme));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    if (!edge_ || edgeWidth_ <= 0) return;
    painter.setPen(QPen(edge_(scheme), edgeWidth_));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles its path: an edge of 2 at radius 8 needs a path inset by 1 with radius 7.
    const qreal inset = edgeWidth_ / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_ - inset, radius_ - inset);
}

}  // namespace zumbrel
