/*
 * Draws a percentage and animates its digits from the old number to the new one. `setValue` picks
 * a roll, a cross-fade or an immediate change; the animation then only stores `progress_` and asks
 * for a repaint, and `glyphs` works out each frame afresh from `from_`, `value_` and `progress_`.
 * Digit cells, the sign's position and the size hint all come from `cellWidth` and the new
 * number's length, so they agree with each other throughout a change.
 */
#include "app/kit/PercentText.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

QString numberText(int value) { return QString::number(value); }

}  // namespace

PercentText::PercentText(int value, qreal size, qreal percentSize, qreal percentTop, QColor color, QColor percentColor,
                         qreal tracking, QWidget* parent)
    : QWidget(parent), value_(value), color_(color), percentColor_(percentColor), percentTop_(percentTop),
      tracking_(tracking), numberFont_(Theme::font(static_cast<int>(std::lround(size)), QFont::ExtraBold)),
      percentFont_(Theme::font(static_cast<int>(std::lround(percentSize)), QFont::Bold)),
      animation_([this](const QVariant& progress) {
          progress_ = progress.toDouble();
          update();
      }) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(numberText(value_) + QLatin1Char('%'));
}

// The new number counts at once for the accessible name and the size; only the drawing lags
// behind. A change during an animation starts again from the previous target, not from the
// half-rolled picture.
void PercentText::setValue(int value) {
    if (value == value_) return;
    const bool widthChanges = numberText(value).size() != numberText(value_).size();
    from_ = value_;
    value_ = value;
    setAccessibleName(numberText(value_) + QLatin1Char('%'));
    if (isVisible()) {
        const bool reduced = environment::panelMotion(this).reduced;
        rolling_ = !reduced;
        progress_ = 0;
        animation_.start(0.0, 1.0, motion::reveal(reduced));
    } else {
        animation_.stop();
        progress_ = 1;
    }
    // Cells have one width, so only the number of characters matters: 41 to 42 keeps the size, 99
    // to 100 needs a new layout.
    if (widthChanges) updateGeometry();
    update();
}

void PercentText::setColors(QColor color, QColor percentColor) {
    color_ = color;
    percentColor_ = percentColor;
    update();
}

// Every digit takes the width of the widest, so the figure does not jitter as digits change.
qreal PercentText::cellWidth() const {
    const QFontMetricsF metrics(numberFont_);
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest + tracking_;
}

qreal PercentText::percentLeft() const { return numberText(value_).size() * cellWidth(); }

// Place 0 is the last character. Where `other` is shorter, `there` is a null character, so the
// extra digit counts as changed: from 99 to 100 the leading 1 rolls in as well.
void PercentText::place(std::vector<Glyph>& into, const QString& text, Places which, const QString& other, qreal rise,
                        qreal opacity) const {
    const QFontMetricsF metrics(numberFont_);
    const qreal cell = cellWidth();
    const qreal end = percentLeft();
    const qreal baseline = metrics.ascent() - rise;
    for (qsizetype place = 0; place < text.size(); ++place) {
        const QChar character = text.at(text.size() - 1 - place);
        const QChar there = place < other.size() ? other.at(other.size() - 1 - place) : QChar();
        if ((which == Places::same && character != there) || (which == Places::changed && character == there)) continue;
        const qreal left = end - static_cast<qreal>(place + 1) * cell;
        // Centres the digit in its cell without the tracking, which stays as a gap on the right.
        const qreal inset = (cell - tracking_ - metrics.horizontalAdvance(character)) / 2;
        into.push_back({character, QPointF(left + inset, baseline), opacity});
    }
}

std::vector<PercentText::Glyph> PercentText::glyphs() const {
    std::vector<Glyph> glyphs;
    const QString now = numberText(value_);
    if (!animation_.isRunning()) {
        place(glyphs, now, Places::all, {}, 0, 1);
        return glyphs;
    }
    const QString before = numberText(from_);
    // Opacity has to stay within 0 and 1, while the roll below uses the raw `progress_`, so a
    // spring's overshoot still moves the digits.
    const qreal shown = std::clamp(progress_, 0.0, 1.0);
    if (!rolling_) {
        place(glyphs, before, Places::all, {}, 0, 1 - shown);
        place(glyphs, now, Places::all, {}, 0, shown);
        return glyphs;
    }
    // A grown value rolls up: the old digit leaves upwards, the new one comes from below.
    const qreal travel = QFontMetricsF(numberFont_).height() * (value_ > from_ ? 1 : -1);
    // From 42 to 47 with a height of 60 and progress at 0.25, the 4 stays put, the 2 is 15 pixels
    // up at opacity 0.75, and the 7 is 45 pixels down at 0.25. The two stay one height apart; a
    // falling value has a negative `travel`, which mirrors the motion.
    place(glyphs, now, Places::same, before, 0, 1);
    place(glyphs, before, Places::changed, now, travel * progress_, 1 - shown);
    place(glyphs, now, Places::changed, before, -travel * (1 - progress_), shown);
    return glyphs;
}

QSize PercentText::sizeHint() const {
    const QFontMetricsF number(numberFont_);
    const QFontMetricsF percent(percentFont_);
    const qreal width = percentLeft() + percent.horizontalAdvance(QLatin1Char('%'));
    // The sign hangs from its own top offset, so it may reach lower than the number.
    const qreal height = std::max(number.height(), percentTop_ + percent.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void PercentText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(numberFont_);
    painter.setPen(color_);
    for (const Glyph& glyph : glyphs()) {
        if (glyph.opacity <= 0) continue;
        painter.setOpacity(glyph.opacity);
        painter.drawText(glyph.origin, QString(glyph.character));
    }
    // The last digit's opacity would otherwise carry over to the sign.
    painter.setOpacity(1);
    painter.setFont(percentFont_);
    painter.setPen(percentColor_);
    painter.drawText(QPointF(percentLeft(), percentTop_ + QFontMetricsF(percentFont_).ascent()), QStringLiteral("%"));
}

// A hidden figure does not go on changing: it shows the new number when it is shown again.
bool PercentText::event(QEvent* event) {
    // Stopping is enough to show the final number, since `glyphs` ignores `from_` when no
    // animation runs. The event still goes on to the base class.
    if (event->type() == QEvent::Hide && animation_.isRunning()) {
        animation_.stop();
        progress_ = 1;
    }
    return QWidget::event(event);
}

}  // namespace zumbrel
