/*
 * Paints a segmented picker and runs the live control around it. Invisible radio buttons lie over
 * the painted segments and take the clicks, while the picker itself holds the focus and the arrow
 * keys; both ways end in `choose`, which only reports the index. The picture changes when the
 * owner answers with `setSelected`. Painting and button placement share `segmentRect`, so a click
 * lands on the segment seen under it.
 */
#include "app/kit/SegmentedControl.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainterPath>
#include <QtWidgets/QRadioButton>

#include <algorithm>
#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

using Theme::withOpacity;

constexpr int pickerHeight = 24;
constexpr int segmentPadding = 10;  // each side of the widest label, for the picker's natural width

// One segment: a radio button for assistive technology and clicks, drawn by its picker. A click
// leaves its checked state alone; the picker shows what its owner chose.
class Segment final : public QRadioButton {
public:
    Segment(const QString& label, QWidget* parent) : QRadioButton(label, parent) {
        // Focus stays with the picker, whose `keyPressEvent` handles the arrows and whose ring
        // shows it.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
    // A plain radio button reacts only on its indicator and label; here the whole segment does.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
    // The default would check the button on a click, ahead of the owner's decision. `clicked` is
    // still emitted.
    void nextCheckState() override {}
};

// Two points stay free around the segments. In a frame 204 wide, four segments share 200 points,
// 50 each, and the one at index 2 starts at 2 + 100 = 102. `count` must not be zero; the callers'
// loops don't run for an empty picker.
QRectF segmentRect(const QRectF& frame, int index, int count) {
    const QRectF inner = frame.adjusted(2, 2, -2, -2);
    const qreal share = inner.width() / static_cast<qreal>(count);
    return {inner.left() + share * index, inner.top(), share, inner.height()};
}

}  // namespace

void paintSegments(QPainter& painter, const QRectF& frame, const QStringList& labels, int selected, ColorScheme scheme,
                   const QVector<bool>& enabled) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::segmentTrack(scheme));
    painter.drawPath(Capsule(frame));
    const auto count = static_cast<int>(labels.size());
    for (int index = 0; index < count; ++index) {
        const QRectF segment = segmentRect(frame, index, count);
        const bool chosen = index == selected;
        // The previous segment's label left its ink as the pen, which would outline this capsule,
        // so the pen is cleared again.
        if (chosen) {
            // Its shadow, black at 0.15 blurred by a point, half a point down, then the capsule.
            painter.setPen(Qt::NoPen);
            // Two overlapping capsules stand in for the blur: 0.075 at the outer rim, and about
            // 0.144 where both lie, close to the full 0.15.
            painter.setBrush(Theme::shadow(0.15 * 0.5));
            painter.drawPath(Capsule(segment.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5)));
            painter.drawPath(Capsule(segment.translated(0, 0.5)));
            painter.setBrush(Theme::violet(scheme));
            painter.drawPath(Capsule(segment));
        }
        // A segment beyond the end of `enabled` counts as enabled, so the default empty list dims
        // nothing.
        const bool dimmed = index < enabled.size() && !enabled[index];
        const QFont font = Theme::font(13, chosen ? QFont::Medium : QFont::Normal);
        painter.setFont(font);
        const QColor ink = chosen ? Theme::onFill(scheme) : Theme::primary(scheme);
        painter.setPen(dimmed ? withOpacity(ink, 0.35) : ink);
        const QString shown =
            QFontMetricsF(font).elidedText(labels[index], Qt::ElideRight, std::max<qreal>(segment.width() - 4, 0));
        painter.drawText(segment, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
}

// Both weights are measured because any segment may become the chosen one, set in medium; the
// picker's natural width then stays the same whichever is selected. With three labels, the widest
// 40 points, it is 3 × (40 + 20) + 4 = 184, the 4 being the free edge on both sides.
QSize segmentsSizeHint(const QStringList& labels) {
    qreal widest = 0;
    for (const QFont& font : {Theme::font(13), Theme::font(13, QFont::Medium)}) {
        const QFontMetricsF metrics(font);
        for (const QString& label : labels) widest = std::max(widest, metrics.horizontalAdvance(label));
    }
    const auto count = static_cast<qreal>(labels.size());
    return {static_cast<int>(std::ceil(count * (widest + 2 * segmentPadding) + 4)), pickerHeight};
}

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent), labels_(labels) {
    setFixedHeight(pickerHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    for (int index = 0; index < labels_.size(); ++index) {
        auto* segment = new Segment(labels_[index], this);
        connect(segment, &QAbstractButton::clicked, this, [this, index] { choose(index); });
        segments_.push_back(segment);
    }
    placeSegments();
}

// Any index outside the segments unchecks them all. `setChecked` doesn't emit `clicked`, so an
// owner can call this from its `onChoose` handler without being called again.
void SegmentedControl::setSelected(int index) {
    if (index == selected_) return;
    selected_ = index;
    for (int i = 0; i < segments_.size(); ++i) {
        // One of a group can't be unchecked by itself, so no segment would show none chosen.
        segments_[i]->setAutoExclusive(false);
        segments_[i]->setChecked(i == index);
        segments_[i]->setAutoExclusive(true);
    }
    update();
}

// The selection is left alone: a selected segment that gets disabled keeps its capsule, with
// dimmed ink. `index` must be valid.
void SegmentedControl::setSegmentEnabled(int index, bool enabled) {
    if (segments_.at(index)->isEnabled() == enabled) return;
    segments_[index]->setEnabled(enabled);
    update();
}

bool SegmentedControl::isSegmentEnabled(int index) const { return segments_.at(index)->isEnabled(); }

QSize SegmentedControl::sizeHint() const { return segmentsSizeHint(labels_); }

bool SegmentedControl::event(QEvent* event) {
    if (event->type() == environment::changed()) update();
    return QWidget::event(event);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (const int next = neighbour(step); next >= 0) choose(next);
    // Accepted even when there is nowhere to go, so an arrow pressed at the end of the picker
    // doesn't travel on to the parent widget.
    event->accept();
}

// With segment 0 selected and 1 disabled, a step of 1 skips to 2. With none selected (-1), the
// right arrow starts at 0, while the left one starts at -2 and finds nothing. `step` must not be
// 0, or the loop could stay on a disabled segment for ever.
int SegmentedControl::neighbour(int step) const {
    for (int index = selected_ + step; index >= 0 && index < segments_.size(); index += step)
        if (segments_[index]->isEnabled()) return index;
    return -1;
}

void SegmentedControl::choose(int index) {
    // Calling an empty `std::function` throws, so without a handler the choice is dropped.
    if (!isSegmentEnabled(index) || !chosen_) return;
    chosen_(index);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    QVector<bool> enabled;
    for (const QAbstractButton* segment : segments_) enabled.push_back(segment->isEnabled());
    const QRectF frame(0, 0, width(), pickerHeight);
    paintSegments(painter, frame, labels_, selected_, scheme, enabled);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        // The ring is two points wide and its path one point inside the frame, so the widget's
        // edge doesn't clip it.
        painter.setPen(QPen(withOpacity(Theme::violet(scheme), 0.6), 2));
        painter.drawPath(Capsule(frame.adjusted(1, 1, -1, -1)));
    }
}

void SegmentedControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSegments();
}

// Buttons need whole pixels, and `toAlignedRect` rounds outwards, so neighbours may overlap by a
// pixel but leave no dead gap. At a width of 101, three segments share 97 points: the first button
// covers 2 to 35, the second 34 to 67.
void SegmentedControl::placeSegments() {
    const QRectF frame(0, 0, width(), pickerHeight);
    for (int index = 0; index < segments_.size(); ++index)
        segments_[index]->setGeometry(segmentRect(frame, index, count()).toAlignedRect());
}

}  // namespace zumbrel
