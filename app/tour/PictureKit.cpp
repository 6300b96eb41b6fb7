/*
 * Draws the shared building blocks of the tour's pictures straight onto a QPainter: text runs,
 * wrapped paragraphs, rounded shapes, soft shadows, tinted symbols, and the small figures composed
 * from them. Callers pass logical coordinates; the shadow and symbol helpers read the device's
 * pixel ratio so that their images are rendered at the real resolution. A shadow is the costly
 * part, so its blurred black shape is stored in a function-level cache and merely recoloured for
 * later draws. Widths are measured with the same fonts that are later painted, which is what lets
 * a caller lay out first and draw afterwards.
 */
#include "app/tour/PictureKit.hpp"

#include <QtCore/QHash>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/kit/ProviderLogo.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "app/platform/TemplateImage.hpp"

namespace zumbrel {

namespace {

using picture::rgb;

// One pass of a box blur of `radius` over the alpha of a premultiplied image, along rows
// (`horizontal`) or columns.
void boxBlur(QImage& image, int radius, bool horizontal) {
    // A running sum makes the cost independent of the radius. Positions outside the image count as
    // transparent, so the shape fades towards the border. With radius 1, the alphas 0, 255, 0
    // become 85, 85, 85, since the one opaque pixel lies in each window of 3.
    if (radius < 1) return;
    const int width = image.width(), height = image.height();
    const int lines = horizontal ? height : width, length = horizontal ? width : height;
    std::vector<int> source(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb& {
            const int x = horizontal ? i : line, y = horizontal ? line : i;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        // The row or column is copied first because the loop below overwrites the pixels in place,
        // while the sum still has to subtract their old values.
        for (int i = 0; i < length; ++i) source[static_cast<std::size_t>(i)] = qAlpha(pixel(i));
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            if (i >= 0 && i < length) sum += source[static_cast<std::size_t>(i)];
        for (int i = 0; i < length; ++i) {
            const int alpha = sum / window;
            // Black with any alpha is a valid premultiplied pixel, so the colour channels need no
            // scaling here.
            pixel(i) = qRgba(0, 0, 0, alpha);
            // The window slides one step: the pixel falling off behind leaves the sum and the next
            // one ahead enters it. Both ends are checked, as the window overhangs the image near
            // the borders.
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= source[static_cast<std::size_t>(out)];
            if (in < length) sum += source[static_cast<std::size_t>(in)];
        }
    }
}

// The rounded rectangle's shape blurred, in black, `margin` device pixels larger on each side.
QImage blurredShape(QSizeF size, qreal radius, qreal blur, qreal scale, int margin) {
    // The image holds device pixels, rounded up so that a fractional size is not cut. The margin
    // gives the blur room to spread outside the shape.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * scale)) + 2 * margin,
                       static_cast<int>(std::ceil(size.height() * scale)) + 2 * margin);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // blur writes to the scan lines directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(picture::rounded(QRectF(margin, margin, size.width() * scale, size.height() * scale),
                                          radius * scale));
    }
    // Three box passes come close to a Gaussian whose deviation is half the blur.
    const qreal deviation = blur * scale / 2;
    // Three windows of 2r + 1 pixels have a combined variance of r² + r, and this solves that for
    // r. A blur of 4 at scale 1 gives a deviation of 2, then (√17 − 1) / 2 ≈ 1.56, rounded to 2. A
    // blur of 0 gives 0, and boxBlur then leaves the shape sharp.
    const int box = static_cast<int>(std::lround((std::sqrt(4 * deviation * deviation + 1) - 1) / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, box, true);
        boxBlur(image, box, false);
    }
    return image;
}

}  // namespace

// The colours are chosen once, from the scheme passed in, so a change of scheme needs a new
// object.
PictureColors::PictureColors(ColorScheme scheme)
    : scheme(scheme),
      panel(scheme == ColorScheme::dark ? rgb(42, 42, 46) : rgb(245, 245, 247)),
      gold(scheme == ColorScheme::dark ? rgb(255, 185, 56) : rgb(154, 100, 0)),
      secondary(scheme == ColorScheme::dark ? rgb(152, 152, 157) : rgb(110, 110, 115)),
      separator(scheme == ColorScheme::dark ? rgb(99, 99, 102) : rgb(199, 199, 204)),
      ink(scheme == ColorScheme::dark ? rgb(245, 245, 247) : rgb(0, 0, 0)),
      card(scheme == ColorScheme::dark ? rgb(58, 58, 62) : rgb(255, 255, 255)),
      shadow(scheme == ColorScheme::dark ? rgb(0, 0, 0, 0.4) : rgb(0, 0, 0, 0.08)),
      hairline(scheme == ColorScheme::dark ? rgb(255, 255, 255, 0.04) : rgb(0, 0, 0, 0.04)),
      menu(scheme == ColorScheme::dark ? rgb(46, 46, 50) : rgb(252, 252, 253)),
      menuBar(scheme == ColorScheme::dark ? rgb(44, 44, 48) : rgb(236, 236, 240)) {}

namespace picture {

QColor rgb(int r, int g, int b, qreal opacity) {
    QColor colour(r, g, b);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QFont font(int size, QFont::Weight weight) { return Theme::font(size, weight); }

QFont mono(int size, QFont::Weight weight) {
    // The style hint steers font matching to another fixed-width family where this one is not
    // installed.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

QFont spaced(QFont font, qreal spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

qreal textWidth(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // The radius is limited to half the shorter side, so an oversized one yields a pill instead of
    // overlapping corners: 50 on a 40 × 20 rectangle becomes 10.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(rounded(rect, radius));
    painter.restore();
}

void strokeRoundedInside(QPainter& painter, const QRectF& rect, qreal radius, qreal width, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width and the radius shrinks by
    // as much. With width 2 and radius 12 the path runs 1 inside the edge with radius 11, and the
    // outer edge of the stroke still has radius 12.
    const qreal half = width / 2;
    painter.drawPath(rounded(rect.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half)));
    painter.restore();
}

void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal blur,
                 QPointF offset) {
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The margin is in device pixels and has to cover what three passes spread. A blur of 4 at
    // scale 1 gives 9, while three passes of radius 2 reach 6.
    const int margin = static_cast<int>(std::ceil(blur * scale * 2)) + 1;
    // The cache is shared by all calls and has no lock, so shadows have to be painted from one
    // thread.
    static QHash<QString, QImage> kept;
    // The key names what shapes the blur. Colour and offset are left out because they are applied
    // afterwards, so shadows differing just in those share an entry; the margin follows from blur
    // and scale.
    const QString key = QStringLiteral("%1x%2 r%3 b%4 s%5")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(scale);
    auto found = kept.find(key);
    if (found == kept.end()) {
        // The whole cache is dropped once it holds more than 64 shapes, which bounds memory when
        // sizes keep changing. Clearing invalidates `found`, so the insert has to assign it again.
        if (kept.size() > 64) kept.clear();
        found = kept.insert(key, blurredShape(rect.size(), radius, blur, scale, margin));
    }
    // The copy detaches from the cached image when painted on, which leaves the black original
    // intact for the next colour.
    QImage tinted = *found;
    {
        QPainter tint(&tinted);
        // SourceIn replaces the black with the colour and multiplies the two alphas, so the blur's
        // falloff survives and a translucent colour stays translucent.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), colour);
    }
    // The ratio is set after tinting, so that the fill above covered plain device pixels. From
    // here the image measures in logical units, which is why the margin is divided by the scale
    // below.
    tinted.setDevicePixelRatio(scale);
    painter.drawImage(rect.topLeft() + offset - QPointF(margin / scale, margin / scale), tinted);
}

void text(QPainter& painter, const QRectF& rect, const QString& words, const QFont& font, const QColor& colour,
          Qt::Alignment alignment) {
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, words);
    painter.restore();
}

void symbol(QPainter& painter, const QString& resource, const QRectF& rect, const QColor& colour) {
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = templateImage(resource, rect.size(), colour, scale);
    // A symbol that yields no image is skipped, leaving its place empty.
    if (!image.isNull()) painter.drawImage(rect.topLeft(), image);
}

qreal runsWidth(const std::vector<Run>& pieces) {
    qreal width = 0;
    for (const auto& piece : pieces) width += textWidth(piece.font, piece.text);
    return width;
}

qreal runs(QPainter& painter, QPointF leftCentre, const std::vector<Run>& pieces) {
    qreal x = leftCentre.x();
    for (const auto& piece : pieces) {
        const qreal width = textWidth(piece.font, piece.text);
        const qreal height = QFontMetricsF(piece.font).height();
        // The box is one pixel wider than the measured text to keep rounding from clipping the
        // last glyph. The advance uses the bare width, so this slack does not build up between
        // runs.
        text(painter, QRectF(x, leftCentre.y() - height / 2, width + 1, height), piece.text, piece.font, piece.colour);
        x += width;
    }
    return x - leftCentre.x();
}

qreal lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

Paragraph::Paragraph(const std::vector<Run>& pieces, qreal width, qreal spacing, Qt::Alignment alignment) {
    QString whole;
    QList<QTextLayout::FormatRange> formats;
    for (const auto& piece : pieces) {
        QTextLayout::FormatRange range;
        // Each range starts where the text gathered so far ends: "The " followed by "zumbrel"
        // gives ranges starting at 0 and 4, with lengths 4 and 7.
        range.start = static_cast<int>(whole.size());
        range.length = static_cast<int>(piece.text.size());
        range.format.setFont(piece.font);
        range.format.setForeground(piece.colour);
        formats.append(range);
        whole += piece.text;
    }
    layout_ = std::make_unique<QTextLayout>(whole, pieces.empty() ? font(12) : pieces.front().font);
    layout_->setFormats(formats);
    QTextOption option(alignment);
    // Breaking anywhere is the fallback for a word wider than the line, such as a long path.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        // The width has to be set before the height is read, since it decides which text falls on
        // the line. Spacing goes in front of later lines only: two lines of 15 with spacing 2 make
        // 32.
        line.setLineWidth(width);
        if (y > 0) y += spacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_->endLayout();
    height_ = y;
}

// Defined here because the header only forward-declares QTextLayout, and unique_ptr needs the full
// type to delete it.
Paragraph::~Paragraph() = default;

void Paragraph::paint(QPainter& painter, QPointF topLeft) const { layout_->draw(&painter, topLeft); }

QString Paragraph::plainText() const { return layout_->text(); }

}  // namespace picture

void ProviderDot::paint(QPainter& painter, QPointF topLeft) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::provider(provider, scheme));
    const QRectF circle(topLeft, QSizeF(size, size));
    painter.drawEllipse(circle);
    // A dot of size 20 gets a logo of 11, centred with 4.5 free on each side.
    const qreal logo = size * 0.55;
    paintProviderLogo(painter, provider, QRectF(circle.center() - QPointF(logo / 2, logo / 2), QSizeF(logo, logo)),
                      Qt::white);
    painter.restore();
}

void Meter::paint(QPainter& painter, const QRectF& track) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(color, 0.15));
    // Only the position and width of `track` are used; the thickness comes from the meter's own
    // `height`.
    painter.drawPath(Capsule(QRectF(track.left(), track.top(), track.width(), height)));
    const qreal filled = fraction * track.width();
    // A zero or negative share draws just the track. A fraction of 0.25 on a track 80 wide fills
    // 20.
    if (filled > 0) {
        painter.setBrush(color);
        painter.drawPath(Capsule(QRectF(track.left(), track.top(), filled, height)));
    }
    painter.restore();
}

QPainterPath PointerShape(const QRectF& rect) {
    const auto at = [&](qreal x, qreal y) {
        return QPointF(rect.left() + x * rect.width() / 18, rect.top() + y * rect.height() / 24);
    };
    // The path starts at the tip, near the top left, and runs down the left edge and around the
    // tail. The points stay clear of the grid's border, which leaves room for the half of the
    // outline that falls outside.
    QPainterPath path(at(2, 1.5));
    for (const auto& [x, y] : {std::pair{2.0, 19.0}, {6.6, 14.7}, {9.6, 21.5}, {12.6, 20.2}, {9.6, 13.6}, {16.0, 13.6}})
        path.lineTo(at(x, y));
    path.closeSubpath();
    return path;
}

void Pointer::paint(QPainter& painter, QPointF topLeft) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = PointerShape(QRectF(topLeft, QSizeF(width, height)));
    painter.fillPath(shape, Qt::black);
    QPen outline(Qt::white, 1.4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    outline.setMiterLimit(10);
    // The outline goes on after the fill, so its inner half covers the black edge and stays white.
    painter.strokePath(shape, outline);
    painter.restore();
}

namespace {

constexpr qreal crumbGap = 6;
const QString crumbSeparator = QStringLiteral("›");

QFont crumbFont(int index) { return picture::font(12, index == 0 ? QFont::Normal : QFont::DemiBold); }

}  // namespace

// Repeats the advances of paint() without drawing: 2 and the tile's 18, then a gap of 6 before
// each separator and each crumb. An empty path gives 20. A change to the spacing has to be made in
// both methods.
qreal Breadcrumb::width() const {
    qreal width = 2 + height;
    for (int i = 0; i < path.size(); ++i) {
        if (i > 0) width += crumbGap + picture::textWidth(picture::font(12), crumbSeparator);
        width += crumbGap + picture::textWidth(crumbFont(i), path[i]);
    }
    return width;
}

// Reads the palette through a reference, so the PictureColors object has to outlive the
// breadcrumb.
void Breadcrumb::paint(QPainter& painter, QPointF topLeft) const {
    const QRectF tileRect(topLeft.x() + 2, topLeft.y(), height, height);
    picture::fillRounded(painter, tileRect, 5, tile);
    // A 9-point bold symbol: about 10 pixels tall in the tile's middle.
    picture::symbol(painter, symbol, QRectF(tileRect.center() - QPointF(5, 5), QSizeF(10, 10)), Qt::white);
    qreal x = tileRect.right();
    const qreal centre = tileRect.center().y();
    for (int i = 0; i < path.size(); ++i) {
        if (i > 0) {
            x += crumbGap;
            // runs() returns the width it drew, which moves `x` on to the next piece.
            x += picture::runs(painter, {x, centre}, {{crumbSeparator, picture::font(12), colors.separator}});
        }
        x += crumbGap;
        x += picture::runs(painter, {x, centre},
                           {{path[i], crumbFont(i), i == 0 ? colors.secondary : colors.ink}});
    }
}

}  // namespace zumbrel
