/*
 * Shows one line of text in the fullest form that the present width allows. `shownText` makes that
 * choice afresh on each call, and both painting and the tooltip go through it, so the tip always
 * judges by what is drawn. The size hints measure the whole text, never the short forms, so the
 * layout keeps offering room for all of it.
 */
#include "app/kit/ElidedText.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/kit/Environment.hpp"
#include "app/kit/PlainText.hpp"

namespace zumbrel {
namespace {

// A line break would draw a second line; it reads as a space here.
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

}  // namespace

ElidedText::ElidedText(QString text, const QFont& font, std::function<QColor(ColorScheme)> tone,
                       Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), tone_(std::move(tone)), mode_(mode) {
    setFont(font);
    // The accessible name is the whole text, however little of it is drawn.
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Short forms are left as they were, so a caller whose forms depend on the text sets them again
// too.
void ElidedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void ElidedText::setTone(std::function<QColor(ColorScheme)> tone) {
    // The function is called at each paint and must not be empty.
    tone_ = std::move(tone);
    update();
}

void ElidedText::setAlignment(Qt::Alignment alignment) {
    // Vertical flags are dropped because painting adds its own vertical centring.
    alignment_ = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void ElidedText::setShortForms(QStringList forms) {
    shortForms_ = std::move(forms);
    update();
}

QString ElidedText::shownText() const {
    const QFontMetricsF metrics(font());
    const auto fitted = [&](const QString& text) { return metrics.elidedText(oneLine(text), mode_, width()); };
    const QString whole = fitted(text_);
    // Eliding returns a text unchanged when it fits, so equality is the test for fitting. If the
    // whole text and the first form are too wide but the second form fits, the second is shown.
    if (shortForms_.isEmpty() || whole == oneLine(text_)) return whole;
    for (const QString& form : shortForms_)
        if (const QString shown = fitted(form); shown == oneLine(form)) return shown;
    return fitted(shortForms_.last());
}

QString ElidedText::tip() const {
    if (!toolTip().isEmpty()) return toolTip();
    if (wholeTextTip_ && shownText() != oneLine(text_)) return PlainText::toolTipText(text_);
    return {};
}

bool ElidedText::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip || !toolTip().isEmpty()) return QWidget::event(event);
    if (const QString shown = tip(); !shown.isEmpty())
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), shown, this);
    else QToolTip::hideText();
    // Reporting the event as handled keeps it from going on to the parent, whose tooltip would
    // otherwise appear over this line.
    return true;
}

QSize ElidedText::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up, since a width of 57 for a text of 57.3 would elide it.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(oneLine(text_)))),
            static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidedText::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    const int ellipsis = static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("…"))));
    // A text narrower than the ellipsis asks for just its own width, and an empty one for none.
    return {std::min(ellipsis, sizeHint().width()), sizeHint().height()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(tone_(environment::colorScheme(this)));
    painter.drawText(QRectF(rect()), static_cast<int>(alignment_ | Qt::AlignVCenter | Qt::TextSingleLine), shownText());
}

}  // namespace zumbrel
