#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPainterPath>

#include <memory>
#include <vector>

#include "app/platform/ColorScheme.hpp"
#include "core/model/Provider.hpp"

class QPainter;
class QTextLayout;

namespace zumbrel {

// The palette of the tour's pictures, by colour scheme: the dark column for dark, the light one
// for everything else.
struct PictureColors {
    explicit PictureColors(ColorScheme scheme);

    ColorScheme scheme;
    QColor panel;      // the backdrop of a drawn window or panel
    QColor gold;       // highlighted words
    QColor secondary;  // details, the first crumb
    QColor separator;  // the "›" between crumbs
    QColor ink;        // primary texts
    QColor card;       // raised rows and cards
    QColor shadow;     // under a raised row or card
    QColor hairline;   // the inner border of a panel
    QColor menu;       // an open pop-up menu
    QColor menuBar;    // the strip of a drawn menu bar

    bool dark() const { return scheme == ColorScheme::dark; }
};

// The drawing blocks the pictures share. Sizes are device-independent pixels; pictures are
// drawn at whatever scale the painter's device has.
namespace picture {

// An sRGB colour of 0-255 components at `opacity`.
QColor rgb(int r, int g, int b, qreal opacity = 1);
// The dark value in the dark scheme, the light one in any other.
inline QColor either(ColorScheme scheme, QColor dark, QColor light) {
    return scheme == ColorScheme::dark ? dark : light;
}

// The system font at `size`, and the monospaced one (DejaVu Sans Mono).
QFont font(int size, QFont::Weight weight = QFont::Normal);
QFont mono(int size, QFont::Weight weight = QFont::Normal);
// The font with `spacing` pixels between letters.
QFont spaced(QFont font, qreal spacing);
qreal textWidth(const QFont& font, const QString& text);

// A rectangle with circular corners of `radius`.
QPainterPath rounded(const QRectF& rect, qreal radius);
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);
// A border of `width` drawn inside the edge of the rounded rectangle.
void strokeRoundedInside(QPainter& painter, const QRectF& rect, qreal radius, qreal width, const QColor& colour);
// The soft shadow of a rounded rectangle: its shape blurred by `blur`, moved by `offset`, drawn
// in `colour`. The blurred shapes are kept, so a redraw does not blur again.
void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal blur,
                 QPointF offset);

// Text on one line, vertically centred on `rect`, at its left edge (or `alignment`).
void text(QPainter& painter, const QRectF& rect, const QString& words, const QFont& font, const QColor& colour,
          Qt::Alignment alignment = Qt::AlignLeft);
// One of the compiled-in symbols (":/zumbrel/….svg") fitted into `rect`, in `colour`.
void symbol(QPainter& painter, const QString& resource, const QRectF& rect, const QColor& colour);

// A run of text with its own font and colour, of a text made of several.
struct Run {
    QString text;
    QFont font;
    QColor colour;
};
// Draws the runs one after the other on one line, vertically centred on `centreY` from `x`;
// gives the width drawn.
qreal runs(QPainter& painter, QPointF leftCentre, const std::vector<Run>& pieces);
qreal runsWidth(const std::vector<Run>& pieces);
// The height of a line of `font`.
qreal lineHeight(const QFont& font);

// The runs as one paragraph wrapped to `width`, with `spacing` extra pixels between lines: the
// runs become format ranges of one text layout. `alignment` places each line.
struct Paragraph {
    Paragraph(const std::vector<Run>& pieces, qreal width, qreal spacing = 0,
              Qt::Alignment alignment = Qt::AlignLeft);
    ~Paragraph();
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;
    qreal height() const { return height_; }
    void paint(QPainter& painter, QPointF topLeft) const;
    // The text as one string, for reading back.
    QString plainText() const;

private:
    std::unique_ptr<QTextLayout> layout_;
    qreal height_ = 0;
};

}  // namespace picture

// A provider's round mark: its colour, its logo in white at 0.55 of the size.
struct ProviderDot {
    Provider provider;
    qreal size;
    // The provider colours follow the scheme.
    ColorScheme scheme = ColorScheme::light;
    void paint(QPainter& painter, QPointF topLeft) const;
};

// A bar: a capsule track in the colour at 0.15 and, from its leading edge, the filled share
// (not clamped).
struct Meter {
    qreal fraction;
    QColor color;
    qreal height;
    void paint(QPainter& painter, const QRectF& track) const;
};

// The arrow pointer on an 18 × 24 grid, mapped into `rect`.
QPainterPath PointerShape(const QRectF& rect);

// The arrow pointer, black with a white outline, 18 × 24.
struct Pointer {
    static constexpr qreal width = 18;
    static constexpr qreal height = 24;
    static void paint(QPainter& painter, QPointF topLeft);
};

// The title row of a drawn window: a coloured tile with a symbol, then the crumbs, "›" between.
struct Breadcrumb {
    QColor tile;
    QString symbol;  // a compiled-in symbol's resource
    QStringList path;
    const PictureColors& colors;

    static constexpr qreal height = 18;
    qreal width() const;
    void paint(QPainter& painter, QPointF topLeft) const;
};

}  // namespace zumbrel
