/*
 * Paints a rounded square whose colour says whether a folder exists, with a folder glyph centred
 * on it. The glyph is a child widget placed once by the constructor, so the square's fill is the
 * one thing that depends on `exists_`.
 */
#include "app/editing/FolderTile.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>

#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {

FolderTile::FolderTile(int side, int radius, int symbol, bool exists, QWidget* parent)
    : QWidget(parent), radius_(radius), exists_(exists) {
    setFixedSize(side, side);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/FolderFill.svg"), symbol,
                                  Theme::onFill),
                      0, Qt::AlignCenter);
}

void FolderTile::setExists(bool exists) {
    // An unchanged state returns early, so setting it again on a refresh costs no repaint.
    if (exists == exists_) return;
    exists_ = exists;
    update();
}

void FolderTile::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(exists_ ? Theme::folder(scheme) : Theme::missing(scheme));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace zumbrel
