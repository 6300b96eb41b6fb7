#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <vector>

#include "app/kit/Motion.hpp"

namespace zumbrel {

// A large percentage figure: the number in a heavy font of `size` pixels, its digits in cells of
// one width, each cell widened by `tracking`; and right after it a bold "%" of `percentSize`
// pixels whose top sits `percentTop` pixels below the number's top. Both are one element for
// assistive technology ("42%").
//
// A new value, while the figure is shown, rolls each digit that changed (upwards when the value
// grew, downwards when it fell) with the reveal animation; under reduced motion the old number
// cross-fades into the new one instead. Digits are matched by place, from the right.
class PercentText final : public QWidget {
public:
    PercentText(int value, qreal size, qreal percentSize, qreal percentTop, QColor color, QColor percentColor,
                qreal tracking, QWidget* parent = nullptr);

    int value() const { return value_; }
    void setValue(int value);
    void setColors(QColor color, QColor percentColor);

    // A character of the number as it is drawn now: where its baseline starts, and its opacity.
    struct Glyph {
        QChar character;
        QPointF origin;
        qreal opacity;
    };
    std::vector<Glyph> glyphs() const;
    // Whether a change is still being shown.
    bool changing() const { return animation_.isRunning(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    qreal cellWidth() const;
    qreal percentLeft() const;
    // The characters of `text` laid right-aligned to the number's end, moved by `rise` (up
    // positive) at `opacity`: all of them, or only those that are the same as, or differ from,
    // `other`'s at the same place.
    enum class Places { all, same, changed };
    void place(std::vector<Glyph>& into, const QString& text, Places which, const QString& other, qreal rise,
               qreal opacity) const;

    int value_;
    QColor color_;
    QColor percentColor_;
    qreal percentTop_;
    qreal tracking_;
    QFont numberFont_;
    QFont percentFont_;
    // The change being shown: from which number, rolling or fading, and how far along (0 to 1,
    // a spring passing 1 a little).
    int from_ = 0;
    bool rolling_ = false;
    double progress_ = 1;
    motion::ClockedAnimation animation_;
};

}  // namespace zumbrel
