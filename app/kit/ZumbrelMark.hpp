#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QWidget>


namespace zumbrel {

// The product mark at any size: the app's glyph in white on a violet rounded square, with a soft
// violet shadow below it. Everything but the shadow scales with the side.
class ZumbrelMark final : public QWidget {
public:
    explicit ZumbrelMark(qreal size, QWidget* parent = nullptr);

    qreal side() const { return side_; }
    // The square's corner radius: a quarter of the side.
    static qreal cornerRadius(qreal side) { return side * 0.25; }
    // Where the glyph goes in a mark of `side`: 0.65 of the side wide, as tall as its proportions
    // make it, centred.
    static QRectF glyphFrame(qreal side);

    // None once the caller has replaced the effect.
    QGraphicsDropShadowEffect* shadow() const { return shadow_; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyShadowColour();

    qreal side_;
    QPointer<QGraphicsDropShadowEffect> shadow_;
};

}  // namespace zumbrel
