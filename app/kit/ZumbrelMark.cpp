#include "app/kit/ZumbrelMark.hpp"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"
#include "app/platform/AppMark.hpp"

namespace zumbrel {

ZumbrelMark::ZumbrelMark(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(sizeHint());
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Theme::withOpacity(Theme::violet(environment::colorScheme(this)), 0.3));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

QSize ZumbrelMark::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void ZumbrelMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size_, size_);
    QLinearGradient ground(square.topLeft(), square.bottomRight());
    ground.setColorAt(0, QColor(139, 112, 255));
    ground.setColorAt(1, QColor(91, 63, 224));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(square, cornerRadius(), cornerRadius());

    // Fitted to the glyph's width; its height follows the drawing's proportions.
    const QSizeF box(glyphWidth(), size_);
    const QImage glyph = appMark(box, Qt::white, devicePixelRatioF());
    if (glyph.isNull()) return;
    const QSizeF drawn = glyph.deviceIndependentSize();
    painter.drawImage(QPointF((size_ - drawn.width()) / 2, (size_ - drawn.height()) / 2), glyph);
}

}  // namespace zumbrel
