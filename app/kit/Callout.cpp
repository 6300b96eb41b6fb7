/*
 * Draws a notice box and builds what sits in it: a tinted mark, a wrapping title above a detail,
 * and the caller's action widget if there is one. The constructor arranges these once and Qt's
 * layouts size them from then on, while the box itself paints just a ground and an edge behind
 * them. Box and mark each keep the tone and turn it into a colour through `tint` at every paint,
 * so a new scheme needs no more than a repaint there. The two labels are instead told of a new
 * parent by an event. The matching pill button is put together at the end.
 */
#include "app/kit/Callout.hpp"

#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/platform/TemplateImage.hpp"

namespace zumbrel {
namespace {

// The marks' circle spans 20 of their 24 units: an 18-pixel square gives the 15-pixel circle of
// a 15-pixel symbol.
constexpr int markSide = 18;
constexpr qreal cornerRadius = 12;
constexpr qreal edgeWidth = 0.5;

// The tone's mark in its tint.
class ToneMark final : public QWidget {
public:
    ToneMark(Callout::Tone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
        setFixedSize(markSide, markSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QString resource = tone_ == Callout::Tone::info ? QStringLiteral(":/zumbrel/InfoCircle.svg")
                                                              : QStringLiteral(":/zumbrel/ExclamationCircle.svg");
        const QColor colour = Callout::tint(tone_, environment::colorScheme(this));
        QPainter painter(this);
        // The image is asked for in logical pixels along with the device pixel ratio, so the mark
        // can be rendered at the screen's real resolution.
        painter.drawImage(QRectF(rect()), templateImage(resource, QSizeF(size()), colour, devicePixelRatioF()));
    }

private:
    Callout::Tone tone_;
};

// Wrapping lets a label grow downwards as the box narrows. Top alignment keeps its first line in
// place if it gets more height than its lines take.
QLabel* textLabel(const QString& text, const QFont& font, std::function<QColor(ColorScheme)> tone) {
    QLabel* label = plainLabel(text, font, std::move(tone));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

}  // namespace

QColor Callout::tint(Tone tone, ColorScheme scheme) {
    return tone == Tone::info ? Theme::violet(scheme) : Theme::warning(scheme);
}

// Both labels start without a parent; adding them to the column's layout hands them to the column,
// which then owns them.
Callout::Callout(Tone tone, const QString& title, const QString& detail, QWidget* action, QWidget* parent)
    : QWidget(parent),
      tone_(tone),
      title_(textLabel(title, Theme::font(12, QFont::DemiBold), Theme::primary)),
      detail_(textLabel(detail, Theme::font(11), Theme::secondary)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(new ToneMark(tone, this), 0, Qt::AlignVCenter);

    // The text takes the width left over and sits centred when the action is the taller.
    auto* column = new QWidget(this);
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    lines->addWidget(title_);
    lines->addWidget(detail_);
    row->addWidget(column, 1, Qt::AlignVCenter);

    if (action != nullptr) {
        // A fixed policy in both directions holds the action at its size hint, so spare width goes
        // to the text column, the one item with a stretch factor.
        action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
}

void Callout::setDetailSelectable(bool selectable) {
    detail_->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

bool Callout::event(QEvent* event) {
    // Put under another parent, the callout may sit in another scheme; its labels don't hear of the
    // move by themselves.
    if (event->type() == QEvent::ParentChange) {
        // Qt sends a parent change to the moved widget alone, not to its descendants. The mark
        // needs no such message because it looks the scheme up when it paints.
        for (QLabel* label : {title_, detail_}) {
            QEvent changed(environment::changed());
            QCoreApplication::sendEvent(label, &changed);
        }
    }
    return QWidget::event(event);
}

void Callout::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    const QColor colour = tint(tone_, scheme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor ground = colour;
    // The same tint is laid on twice as strongly in the dark scheme, 0.16 against 0.08.
    ground.setAlphaF(scheme == ColorScheme::dark ? 0.16f : 0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);

    // Stroked inside the edge: the line's middle runs half its width in.
    QColor edge = colour;
    edge.setAlphaF(0.3f);
    painter.setPen(QPen(edge, edgeWidth));
    painter.setBrush(Qt::NoBrush);
    // With a width of 0.5 the inset is 0.25, and the corner radius shrinks by as much, to 11.75,
    // so the edge's curve stays parallel to the ground's.
    const qreal inset = edgeWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius - inset,
                            cornerRadius - inset);
}

PlainButton* calloutButton(const QString& title, bool prominent) {
    auto* button = new PlainButton(new CalloutButtonLabel(title, prominent));
    // The title is painted by the label inside, so the button is given it as its own accessible
    // name.
    button->setAccessibleName(title);
    return button;
}

CalloutButtonLabel::CalloutButtonLabel(const QString& title, bool prominent, int padding, QWidget* parent)
    : PillLabel(title, Theme::font(11, QFont::DemiBold), prominent ? Tone(Theme::violet) : Tone(Theme::fill),
                prominent ? Tone(Theme::onFill) : Tone(Theme::primary), padding, 4,
                parent),
      prominent_(prominent) {
    setDisabledOpacity(0.45);
}

}  // namespace zumbrel
