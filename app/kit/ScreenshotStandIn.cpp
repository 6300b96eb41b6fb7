/*
 * Puts a live control and a still drawing of it into one wrapper and shows one of them, depending
 * on whether the environment is rendering for a screenshot. The drawings below it paint from the
 * values they were given and handle no input. The switch and the segmented picker are painted by
 * functions shared with the kit, while the text field is drawn here in full.
 */
#include "app/kit/ScreenshotStandIn.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/SegmentedControl.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

using Theme::withOpacity;

}  // namespace

ScreenshotStandIn::ScreenshotStandIn(QWidget* view, QWidget* standIn, QWidget* parent)
    : QWidget(parent), view_(view), standIn_(standIn) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding them to the layout makes both widgets children of the wrapper, which deletes them
    // with itself. Neither may be null.
    layout->addWidget(view_);
    layout->addWidget(standIn_);
    setSizePolicy(view_->sizePolicy());
    setFocusProxy(view_);
    choose();
}

bool ScreenshotStandIn::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The constructor chooses before the wrapper has its final place, often without a parent, so
    // the choice is made again when it gets one and when Qt polishes it ahead of its first
    // showing.
    if (event->type() == environment::changed() || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Polish)
        choose();
    return handled;
}

void ScreenshotStandIn::choose() {
    const bool picture = environment::renderingForScreenshot(this);
    // Hidden widgets take no room in the layout.
    view_->setVisible(!picture);
    standIn_->setVisible(picture);
    // Focus given to the wrapper passes to the live view, but not while that view is hidden behind
    // the picture.
    setFocusProxy(picture ? nullptr : view_);
}

ScreenshotStandIn* screenshotStandIn(QWidget* view, QWidget* standIn) { return new ScreenshotStandIn(view, standIn); }

SwitchStandIn::SwitchStandIn(bool isOn, QWidget* parent) : QWidget(parent), isOn_(isOn) { setFixedSize(32, 18); }

QSize SwitchStandIn::sizeHint() const { return {32, 18}; }

void SwitchStandIn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSwitch(painter, QRectF(rect()), isOn_, environment::colorScheme(this), isEnabled());
}

SegmentedStandIn::SegmentedStandIn(QStringList labels, int selected, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), selected_(selected) {
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SegmentedStandIn::sizeHint() const { return segmentsSizeHint(labels_); }

void SegmentedStandIn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The live picker paints with the same function, so both look alike at the same size.
    paintSegments(painter, QRectF(0, 0, width(), 24), labels_, selected_, environment::colorScheme(this), enabled_);
}

// The list may be shorter than the labels: with three segments, {true, false} dims only the
// second. Until this is called it is empty and none is dimmed.
void SegmentedStandIn::setEnabledSegments(QVector<bool> enabled) {
    enabled_ = std::move(enabled);
    update();
}

TextFieldStandIn::TextFieldStandIn(QString text, QString placeholder, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), placeholder_(std::move(placeholder)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize TextFieldStandIn::sizeHint() const {
    const QFontMetricsF metrics(Theme::font(13));
    const QString shown = text_.isEmpty() ? placeholder_ : text_;
    // The 14 points are the 7 on each side that `paintEvent` leaves free. Rounding up matters,
    // since a width cut by a fraction of a point would elide the text: 50.3 points of text ask for
    // 65, not 64.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(shown) + 14)),
            std::max(24, static_cast<int>(std::ceil(metrics.height())))};
}

// Only the padding is required in width, so a long text can't force a pane wider; `paintEvent`
// elides what doesn't fit.
QSize TextFieldStandIn::minimumSizeHint() const { return {14, sizeHint().height()}; }

void TextFieldStandIn::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::pictureFieldGround(scheme));
    painter.drawRoundedRect(frame, 7, 7);
    // The border lies inside the edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(Theme::primary(scheme), 0.15), 1));
    // A pen one point wide covers half a point on each side of its path. Moved in by 0.5, it fills
    // exactly the outermost point of the frame, and the radius shrinks from 7 to 6.5 to follow the
    // same corner.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 6.5, 6.5);

    const bool placeholder = text_.isEmpty();
    const QFont font = Theme::font(13);
    painter.setFont(font);
    painter.setPen(placeholder ? Theme::tertiary(scheme) : Theme::primary(scheme));
    const QRectF line = frame.adjusted(7, 0, -7, 0);
    const QString shown = QFontMetricsF(font).elidedText(placeholder ? placeholder_ : text_, Qt::ElideRight, line.width());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace zumbrel
