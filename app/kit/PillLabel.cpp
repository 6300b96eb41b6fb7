/*
 * Measures and paints a title on a capsule. The tones are asked for their colours at every paint,
 * with the scheme read at that moment, so no colour is cached and a repaint is enough to show
 * another scheme.
 */
#include "app/kit/PillLabel.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

#include "app/kit/Environment.hpp"

namespace zumbrel {

PillLabel::PillLabel(const QString& title, const QFont& font, Tone fill, Tone text, int horizontal, int vertical,
                     QWidget* parent)
    : QWidget(parent),
      title_(title),
      fill_(std::move(fill)),
      text_(std::move(text)),
      horizontal_(horizontal),
      vertical_(vertical) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title);
}

// The text is rounded up before the padding is added: a width of 40.2 with 12 on each side gives
// 65.
QSize PillLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(title_))) + 2 * horizontal_,
                 static_cast<int>(std::ceil(metrics.height())) + 2 * vertical_);
}

void PillLabel::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so capsule and title fade alike.
    if (!isEnabled()) painter.setOpacity(disabledOpacity_);
    const QRectF pill(rect());
    // Half the height as radius turns both ends into semicircles.
    const qreal radius = pill.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_(scheme));
    painter.drawRoundedRect(pill, radius, radius);
    painter.setPen(text_(scheme));
    painter.setFont(font());
    painter.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, title_);
}

}  // namespace zumbrel
