#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

namespace zumbrel {

// How much of a limit is spent: a rounded bar over the full width it is offered and exactly
// `height` pixels high. A capsule track, in `trackColor` or, without one, in `color` at opacity
// 0.15 (light) or 0.18 (dark), and over it, from the leading edge, a capsule fill in `color` as
// wide as `used` of the width (clamped to 0…1; a non-finite `used` counts as 0).
//
// For assistive technology the bar is one element named "<n> percent used". Reads the colour
// scheme from its environment.
class UsageBar final : public QWidget {
public:
    UsageBar(double used, QColor color, qreal height, std::optional<QColor> trackColor = std::nullopt,
             QWidget* parent = nullptr);

    double used() const { return used_; }
    void setUsed(double used);

    // The fraction the fill is drawn at, and the opacity of the whole bar. Until the reveal
    // (`RevealedFraction`, which grows the fill in from zero and animates later changes) drives
    // them, they follow `used` at once: fraction `shownFraction(used)`, opacity 1.
    double drawnFraction() const { return drawnFraction_; }
    void setDrawn(double fraction, qreal opacity);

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
    double used_;
    QColor color_;
    qreal height_;
    std::optional<QColor> trackColor_;
    double drawnFraction_ = 0;
    qreal drawnOpacity_ = 1;
};

}  // namespace zumbrel
