#include "app/kit/MenuBarDrawing.hpp"

#include <QtCore/QCache>
#include <QtCore/QMutex>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "app/platform/AppMark.hpp"

namespace zumbrel::MenuBarDrawing {
namespace {

using Tint = MenuBarContent::Tint;

// The label's measures, in pixels. The tray form draws the same pieces in a square scaled from
// the label's height.
constexpr qreal height = 22;
constexpr qreal padding = 2;
constexpr qreal spacing = 6;
constexpr QSizeF markSize(20.4, 16);
// The spark over the mark: its side, and how far it stands out above and right of the mark.
constexpr qreal sparkSide = 11;
constexpr qreal sparkOut = 2.5;
constexpr qreal sparkCut = 3;
// The spark that stands in for the mark before a text.
constexpr qreal textSparkSide = 13;
constexpr QSizeF barSize(30, 5);
// In the tray: the bar's height and the gap above it.
constexpr qreal trayBar = 5;
constexpr qreal trayGap = 2;

QColor markColour(Tint tint, ColorScheme scheme) {
    switch (tint) {
    case Tint::warning: return Theme::warning(scheme);
    case Tint::critical: return Theme::critical(scheme);
    case Tint::normal: break;
    }
    return Theme::menuBarInk(scheme);
}

// The mark, with the spark over its top-right corner when asked: its size in label pixels.
QSizeF markViewSize(bool spark) { return spark ? markSize + QSizeF(sparkOut, sparkOut) : markSize; }

// The mark with the spark's outline cut out of it, in a rectangle of `size` on a device of `scale`
// device pixels per pixel, every measure times `k`. Cutting a mitred outline is by far the
// dearest step of a redraw, and its result depends on nothing but these, so the cut marks drawn
// lately are kept.
QImage cutMark(QSizeF size, qreal k, const QColor& colour, qreal scale) {
    static QMutex mutex;
    static QCache<QString, QImage> recent(32);
    const QString key = QStringLiteral("%1x%2|%3|%4|%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(k)
                            .arg(colour.name(QColor::HexArgb))
                            .arg(scale);
    const QMutexLocker locked(&mutex);
    if (const QImage* kept = recent.object(key)) return *kept;
    QImage layer = appMark(size, colour, scale);
    if (layer.isNull()) return layer;
    const QRectF spark((markSize.width() - sparkSide + sparkOut) * k, -sparkOut * k, sparkSide * k, sparkSide * k);
    QPainter cut(&layer);
    cut.setRenderHint(QPainter::Antialiasing);
    cut.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    QPen pen(Qt::black, sparkCut * k, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures the limit from the join's centre, half of the usual miter length: 10 there.
    pen.setMiterLimit(5);
    cut.strokePath(Spark(spark), pen);
    cut.end();
    recent.insert(key, new QImage(layer));
    return layer;
}

// The mark view with its top-left corner at `origin`, every measure times `k`, on a device of
// `scale` device pixels per pixel. The spark cuts a clear outline out of the mark alone (the mark
// is its own layer), so the spark stands apart from it.
void drawMarkView(QPainter& painter, QPointF origin, qreal k, bool spark, const QColor& colour, ColorScheme scheme,
                  qreal scale) {
    const QRectF mark(origin + QPointF(0, spark ? sparkOut * k : 0), markSize * k);
    if (!spark) {
        painter.drawImage(mark, appMark(mark.size(), colour, scale));
        return;
    }
    painter.drawImage(mark, cutMark(mark.size(), k, colour, scale));
    painter.fillPath(Spark(QRectF(origin + QPointF((markSize.width() - sparkSide + sparkOut) * k, 0),
                                  QSizeF(sparkSide, sparkSide) * k)),
                     Theme::gold(scheme));
}

// A track in the scheme's faint ink and over it, from the leading edge, the provider's colour as
// far as `used` goes: none at 0 or less, the whole bar from 1 on.
void drawBar(QPainter& painter, const QRectF& bar, double used, Provider provider, ColorScheme scheme) {
    painter.fillPath(Capsule(bar), Theme::menuBarTrack(scheme));
    if (!(used > 0)) return;
    const QRectF fill(bar.topLeft(), QSizeF(bar.width() * std::min(used, 1.0), bar.height()));
    painter.fillPath(Capsule(fill), Theme::provider(provider, scheme));
}

QImage canvas(QSize pixels, qreal scale) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// One piece of the label: its width, and how it draws itself from a left edge.
struct Piece {
    qreal width;
    std::function<void(QPainter&, qreal left)> draw;
};

}  // namespace

qreal screenScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->devicePixelRatio() : 2.0;
}

QImage label(const MenuBarContent& content, ColorScheme scheme, qreal scale) {
    const QColor colour = markColour(content.tint, scheme);
    std::vector<Piece> pieces;
    const auto markView = [&](bool spark) {
        const QSizeF size = markViewSize(spark);
        pieces.push_back({size.width(), [=](QPainter& painter, qreal left) {
                              drawMarkView(painter, QPointF(left, (height - size.height()) / 2), 1, spark, colour,
                                           scheme, scale);
                          }});
    };
    const auto text = [&](const QString& words, const QFont& font) {
        const QFontMetricsF metrics(font);
        pieces.push_back({metrics.horizontalAdvance(words), [=](QPainter& painter, qreal left) {
                              painter.setFont(font);
                              painter.setPen(Theme::menuBarInk(scheme));
                              painter.drawText(QPointF(left, (height - metrics.height()) / 2 + metrics.ascent()), words);
                          }});
    };

    if (const auto* words = std::get_if<MenuBarContent::Text>(&content.body)) {
        if (content.spark) {
            pieces.push_back({textSparkSide, [=](QPainter& painter, qreal left) {
                                  const QRectF frame(left, (height - textSparkSide) / 2, textSparkSide, textSparkSide);
                                  painter.fillPath(Spark(frame), Theme::gold(scheme));
                              }});
        } else {
            markView(false);
        }
        text(QString::fromStdString(words->text), Theme::font(13, QFont::DemiBold));
    } else if (const auto* meter = std::get_if<MenuBarContent::Meter>(&content.body)) {
        markView(content.spark);
        pieces.push_back({barSize.width(), [=](QPainter& painter, qreal left) {
                              drawBar(painter, QRectF(QPointF(left, (height - barSize.height()) / 2), barSize),
                                      meter->used, meter->provider, scheme);
                          }});
        text(QString::number(meter->remaining) + QLatin1Char('%'), Theme::font(12, QFont::Bold));
    } else {
        markView(content.spark);
    }

    qreal width = 2 * padding + spacing * static_cast<qreal>(pieces.size() - 1);
    for (const Piece& piece : pieces) width += piece.width;
    QImage image = canvas(QSize(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale))),
                          scale);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    qreal left = padding;
    for (const Piece& piece : pieces) {
        piece.draw(painter, left);
        left += piece.width + spacing;
    }
    return image;
}

QImage tray(const MenuBarContent& content, ColorScheme scheme, int pixels) {
    if (pixels <= 0) return {};
    QImage image = canvas(QSize(pixels, pixels), 1);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const qreal side = pixels;
    const qreal unit = side / height;

    const auto* meter = std::get_if<MenuBarContent::Meter>(&content.body);
    const bool text = std::holds_alternative<MenuBarContent::Text>(content.body);
    if (text && content.spark) {
        painter.fillPath(Spark(QRectF(0, 0, side, side)), Theme::gold(scheme));
        return image;
    }
    // The mark view as large as it fits, centred in what the bar leaves.
    const QRectF room(0, 0, side, meter != nullptr ? side - (trayBar + trayGap) * unit : side);
    const bool spark = content.spark && !text;
    const QSizeF view = markViewSize(spark);
    const qreal k = std::min(room.width() / view.width(), room.height() / view.height());
    const QPointF origin = room.center() - QPointF(view.width() * k, view.height() * k) / 2;
    drawMarkView(painter, origin, k, spark, markColour(content.tint, scheme), scheme, 1);
    if (meter != nullptr)
        drawBar(painter, QRectF(0, side - trayBar * unit, side, trayBar * unit), meter->used, meter->provider, scheme);
    return image;
}

QIcon trayIcon(const MenuBarContent& content, ColorScheme scheme, qreal scale) {
    std::set<int> sides(traySides.begin(), traySides.end());
    if (scale > 1)
        for (const int side : traySides) sides.insert(static_cast<int>(std::lround(side * scale)));
    QIcon icon;
    for (const int side : sides) icon.addPixmap(QPixmap::fromImage(tray(content, scheme, side)));
    return icon;
}

}  // namespace zumbrel::MenuBarDrawing
