#pragma once

#include <QtCore/QRectF>

#include "app/kit/Motion.hpp"

namespace zumbrel {

// A light sweeping across a view that is being refreshed: a band of white, clear at its edges and
// at 0.6 opacity in its middle, 0.45 of the view's width wide, that enters at the view's left and
// leaves at its right once every 1.4 seconds, without end. It is drawn over the view and only
// where the view is opaque, and takes no clicks.
//
// The band stands where the clock puts it, so every shimmering view sweeps in step. None under
// reduced or still motion, or while inactive.
class Shimmer final : public motion::ContinuousEffect {
    Q_OBJECT

public:
    static constexpr double period = 1.4;

    // Lays the shimmer on `view`, which owns it (replacing any other effect it had).
    Shimmer(QWidget* view, bool active);

    // Where the band lies over `area` at `phase` (0 to 1 of a sweep).
    static QRectF band(const QRectF& area, double phase);

protected:
    void draw(QPainter* painter) override;
    void advance(double now) override;

private:
    // Where the band has been drawn since the last frame, to be cleared when it moves on.
    QRect drawnBands_;
};

// Gives `view` a shimmer active or not: changes the one it has, or lays a new one.
Shimmer* shimmer(QWidget* view, bool active);

}  // namespace zumbrel
