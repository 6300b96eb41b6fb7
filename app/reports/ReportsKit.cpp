/*
 * Supplies labels, a text button, a painted ground and a scrolled text for the views to put
 * together. Colours travel as functions of the colour scheme instead of fixed values; the ground
 * asks its functions again at each paint, so it follows a change of scheme once repainted.
 */
#include "app/reports/ReportsKit.hpp"

#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel::reportsKit {

QColor secondaryTone(ColorScheme scheme) {
    return Theme::secondary(scheme);
}

ToneLabel* wrapping(const QString& text, const QFont& font, std::function<QColor(ColorScheme)> tone) {
    auto* label = plainLabel(text, font, std::move(tone));
    label->setWordWrap(true);
    return label;
}

PlainButton* textButton(const QString& title, int pixels, std::function<QColor(ColorScheme)> tone) {
    // Qualified, so that the call means the kit's function, which takes a font, and not this one.
    return zumbrel::textButton(title, Theme::font(pixels), std::move(tone));
}

RoundedGround::RoundedGround(qreal radius, std::function<QColor(ColorScheme)> fill,
                             std::function<QColor(ColorScheme)> border, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill)), border_(std::move(border)) {}

void RoundedGround::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = environment::colorScheme(this);
    // Half the pen's width in on each side: on a ground 100 wide the outline runs from 0.5 to 99.5
    // and its 1-point stroke covers 0 to 100, with nothing cut off.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // An empty `border` means no outline. `fill` is called without a test, so it must be given.
    painter.setPen(border_ ? QPen(border_(scheme), 1) : Qt::NoPen);
    painter.setBrush(fill_(scheme));
    painter.drawRoundedRect(frame, radius_, radius_);
}

// `ground` must not have a layout yet, as a widget takes only one. The returned label belongs to
// the scroll view and goes when the ground does.
ToneLabel* scrolledText(QWidget* ground, qreal pixels, const QMargins& inset) {
    auto* layout = new QVBoxLayout(ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the label take the viewport's width and wrap there, while a longer text still grows in
    // height and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* text = plainLabel(QString(), Theme::monospaced(pixels), Theme::primary);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setContentsMargins(inset);
    scroll->setWidget(text);
    // setWidget fills the text's background; the ground shows through instead.
    text->setAutoFillBackground(false);
    layout->addWidget(scroll);
    return text;
}

}  // namespace zumbrel::reportsKit
