#pragma once

#include "app/kit/Motion.hpp"

namespace zumbrel {

// A view turning about its centre, one turn per `period` seconds, clockwise. The angle follows the
// clock, so every view turning at the same period stands at the same angle. It does not turn
// under reduced or still motion, or while inactive.
class Spinning final : public motion::ContinuousEffect {
    Q_OBJECT

public:
    // The period of a refresh indicator.
    static constexpr double refreshPeriod = 0.9;

    // Lays the turn on `view`, which owns it (replacing any other effect it had).
    Spinning(QWidget* view, double period, bool active = true);

    double period() const { return period_; }

    // The angle in degrees, 0 up to 360, at `seconds` on the clock.
    static double angle(double seconds, double period);

protected:
    void draw(QPainter* painter) override;

private:
    double period_;
};

// Turns `view` one turn per 0.9 seconds while `active`: changes the turn it has, or lays a new one.
Spinning* spinWhile(QWidget* view, bool active);

}  // namespace zumbrel
