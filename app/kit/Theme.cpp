#include "app/kit/Theme.hpp"

#include <QtGui/QGuiApplication>

namespace zumbrel::Theme {
namespace {

QColor pick(ColorScheme scheme, QRgb light, QRgb dark) {
    return QColor::fromRgb(scheme == ColorScheme::dark ? dark : light);
}

}  // namespace

QColor violet(ColorScheme scheme) { return pick(scheme, 0x7B5CE6, 0x9B82F2); }
QColor deepViolet(ColorScheme scheme) { return pick(scheme, 0x4E35A8, 0x7A62D6); }
QColor gold(ColorScheme scheme) { return pick(scheme, 0xE5A50A, 0xF5C542); }
QColor warning(ColorScheme scheme) { return pick(scheme, 0xE08A00, 0xF5A524); }
QColor critical(ColorScheme scheme) { return pick(scheme, 0xE5484D, 0xF2555A); }
QColor criticalText(ColorScheme scheme) { return pick(scheme, 0xC62A2F, 0xFF6B6F); }
QColor ok(ColorScheme scheme) { return pick(scheme, 0x2F9E5A, 0x3CC47A); }
QColor tertiary(ColorScheme) { return QColor(142, 142, 147); }
QColor fill(ColorScheme) { return withOpacity(QColor(120, 120, 128), 0.12); }

QColor primary(ColorScheme scheme) {
    return withOpacity(scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(Qt::black), 0.85);
}

QColor secondary(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.55) : withOpacity(Qt::black, 0.50);
}

QColor divider(ColorScheme scheme) {
    QColor colour = primary(scheme);
    return withOpacity(colour, 0.1);
}

QColor provider(Provider tool, ColorScheme scheme) {
    switch (tool) {
    case Provider::claude: return pick(scheme, 0xC9653F, 0xD9774F);
    case Provider::codex: return pick(scheme, 0x3A7D6E, 0x4FA896);
    case Provider::antigravity: return pick(scheme, 0x3E6BD6, 0x5B87EE);
    }
    return violet(scheme);
}

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QFont font(int pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace zumbrel::Theme
