#pragma once

#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

class QPainter;

#include "app/kit/Motion.hpp"

namespace zumbrel {

// A diagonally striped fill of the whole area it is offered: `color` at opacity `weak` as the
// ground, and over it stripes in `color` at opacity `strong`, rising to the right at 45 degrees,
// `period` pixels apart and each half a period wide. With `drift` the stripes glide one period to
// the right every 1.6 seconds, unless the panel's motion is reduced or still; otherwise, and
// whenever the motion policy holds them, they are one still picture (offset 0).
//
// The drift follows the motion clock: while drifting and shown, the stripes take its frames, no
// more than 30 a second; otherwise they take none.
// Fills `area` with stripes as `Stripes` draws them, moved right by `offset`, for views that clip
// or place them themselves.
void paintStripes(QPainter& painter, const QRectF& area, const QColor& color, double strong, double weak,
                  qreal period, qreal offset = 0);

class Stripes final : public QWidget {
public:
    Stripes(QColor color, double strong, double weak, qreal period, bool drift, QWidget* parent = nullptr);

    // Whether the stripes travel now: `drift`, and motion neither reduced nor still.
    bool drifting() const;

    // Whether the stripes take the clock's frames now: drifting, and shown.
    bool isRunning() const { return timeline_.isRunning(); }
    // How far the stripes are moved right now.
    qreal currentOffset() const { return offset_; }

    // How far the stripes are moved right at `seconds`: one period per 1.6 seconds, from 0 up to
    // (not including) `period`.
    static qreal offset(double seconds, qreal period);

    // The stripes of an area of `size` moved right by `offset`: parallelograms starting at
    // x = offset − height − period, one per period, while x < width + height, so they cover the
    // area whatever the offset. Empty when `period` is not a positive number or so small that the
    // stripes could not be told apart.
    static QPainterPath path(const QSizeF& size, qreal period, qreal offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Moves the stripes to where they are at `seconds` on the clock while drifting, else to rest.
    void setTime(double seconds);

    QColor color_;
    double strong_;
    double weak_;
    qreal period_;
    bool drift_;
    qreal offset_ = 0;
    motion::Timeline timeline_;
};

}  // namespace zumbrel
