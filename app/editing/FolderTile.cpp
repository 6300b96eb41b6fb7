#include "app/editing/FolderTile.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>

#include "app/kit/Glyph.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {

FolderTile::FolderTile(int side, int radius, int symbol, bool exists, QWidget* parent)
    : QWidget(parent), radius_(radius), exists_(exists) {
    setFixedSize(side, side);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/FolderFill.svg"), symbol,
                                  [](ColorScheme) { return QColor(Qt::white); }),
                      0, Qt::AlignCenter);
}

void FolderTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(exists_ ? QColor(94, 139, 247) : Theme::withOpacity(Qt::gray, 0.4));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace zumbrel
