#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

#include "app/kit/RevealedFraction.hpp"

namespace zumbrel {

// How much of a limit is spent: a rounded bar over the full width it is offered and exactly
// `height` pixels high. A capsule track, in `trackColor` or, without one, in `color` at opacity
// 0.15 (light) or 0.18 (dark), and over it, from the leading edge, a capsule fill in `color` as
// wide as `used` of the width (clamped to 0…1; a non-finite `used` counts as 0).
//
// The fill is revealed (`RevealedFraction`): it grows in from zero when the bar appears in a panel
// with fresh data to reveal, or fades in under reduced motion, and later changes of `used` animate
// to the new width.
//
// For assistive technology the bar is one element named "<n> percent used". Reads the colour
// scheme from its environment.
class UsageBar final : public QWidget {
public:
    UsageBar(double used, QColor color, qreal height, std::optional<QColor> trackColor = std::nullopt,
             QWidget* parent = nullptr);

    double used() const { return used_; }
    void setUsed(double used);
    // New colours take effect at once (a scheme change recolours a bar without revealing it again).
    void setColors(QColor color, std::optional<QColor> trackColor);

    // The fraction the fill is drawn at now, and the opacity of the whole bar.
    double drawnFraction() const { return drawnFraction_; }
    qreal drawnOpacity() const { return drawnOpacity_; }

    // `used` as the fill takes it: within 0…1, a non-finite value as 0.
    static double shownFraction(double used);
    // "<n> percent used", n = `used` × 100 rounded to the nearest whole number, halves away from
    // zero; a non-finite `used` counts as 0.
    static QString accessibleLabel(double used);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setDrawn(double fraction, qreal opacity);

    double used_;
    QColor color_;
    qreal height_;
    std::optional<QColor> trackColor_;
    double drawnFraction_ = 0;
    qreal drawnOpacity_ = 1;
    RevealedFraction* reveal_;
};

}  // namespace zumbrel
