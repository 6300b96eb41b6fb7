/*
 * Answers each colour request from constants in the code, so nothing is cached and a change of
 * scheme shows as soon as a view asks again. Opaque light and dark pairs go through `pick`, while
 * many translucent colours are built by `withOpacity`, which scales the alpha a colour already
 * has. Functions that leave their scheme parameter unnamed give one answer for both schemes. Fonts
 * start from the application font or from a monospaced face that is chosen by measuring candidates
 * and then kept for the life of the process, so both need the application object to exist first.
 */
#include "app/kit/Theme.hpp"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>

namespace zumbrel::Theme {
namespace {

// The literals are plain 0xRRGGBB: `fromRgb` ignores the top byte and makes the colour opaque.
// Reading them with `fromRgba` instead would turn them fully transparent, since that byte is zero.
QColor pick(ColorScheme scheme, QRgb light, QRgb dark) {
    return QColor::fromRgb(scheme == ColorScheme::dark ? dark : light);
}

// Whether the face draws the letters, figures and marks of commands and paths all equally wide.
bool drawsMonospaced(QFont face) {
    // Any one size will do for the comparison, as long as all the advances are measured at the
    // same one.
    face.setPixelSize(12);
    const QFontMetricsF metrics(face);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('W'));
    const QString others = QStringLiteral("iMml0./-_ ~");
    // The advances are compared exactly, so a face that is off by a fraction of a pixel is turned
    // down. The test for a positive advance keeps out a face that reports zero for everything,
    // which would otherwise pass as equally wide.
    return advance > 0 &&
           std::all_of(others.begin(), others.end(), [&](QChar c) { return metrics.horizontalAdvance(c) == advance; });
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
// Both schemes share this value because `neutral` ignores the scheme; giving `neutral` a dark
// variant would change this ground too, and with it the light `tabsTrack`.
QColor fill(ColorScheme scheme) { return withOpacity(neutral(scheme), 0.12); }

QColor primary(ColorScheme scheme) {
    return withOpacity(scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(Qt::black), 0.85);
}

QColor secondary(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.55) : withOpacity(Qt::black, 0.50);
}

QColor divider(ColorScheme scheme) {
    QColor colour = primary(scheme);
    // The opacities multiply: `primary` is already at 0.85, so the line ends up at 0.85 × 0.1 =
    // 0.085, not at 0.1.
    return withOpacity(colour, 0.1);
}

QColor provider(Provider tool, ColorScheme scheme) {
    switch (tool) {
    case Provider::claude: return pick(scheme, 0xC9653F, 0xD9774F);
    case Provider::codex: return pick(scheme, 0x3A7D6E, 0x4FA896);
    case Provider::antigravity: return pick(scheme, 0x3E6BD6, 0x5B87EE);
    }
    // Reached only by a value outside the three cases. With no `default` in the switch, the
    // compiler can still warn when a new enumerator has no colour.
    return violet(scheme);
}

QColor dimmedProvider(ColorScheme scheme) {
    // Equal parts of red, green and blue make a grey without any trace of the tool's hue: dark on
    // the dark scheme, light on the light one.
    const float white = scheme == ColorScheme::dark ? 0.32f : 0.82f;
    return QColor::fromRgbF(white, white, white);
}

QColor onFill(ColorScheme) { return QColor(Qt::white); }
QColor onFillDisabled(ColorScheme) { return QColor(255, 255, 255, 150); }

QColor shadow(qreal opacity) { return withOpacity(Qt::black, opacity); }

QColor neutral(ColorScheme) { return QColor(120, 120, 128); }
QColor missing(ColorScheme) { return withOpacity(Qt::gray, 0.4); }

QColor popoverGround(ColorScheme scheme) { return pick(scheme, 0xFAFAFC, 0x222226); }

QColor sidebarGround(ColorScheme scheme) {
    // Returned opaque in both schemes; the opacity at which it is laid over the window is for the
    // view to apply.
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : QColor(242, 242, 246);
}

QColor tourGround(ColorScheme scheme) { return pick(scheme, 0xFFFFFF, 0x1E1E21); }

QColor raisedGround(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.17f, 0.17f, 0.17f) : QColor(Qt::white);
}

QColor badgeRing(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.13f, 0.13f, 0.13f) : QColor(Qt::white);
}

QColor lockGround(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.12f, 0.12f, 0.12f) : QColor(Qt::white);
}

QColor fieldGround(ColorScheme scheme) {
    // In the dark scheme this is a veil of 15/255, about 0.06 of white, so the field's look
    // depends on what is painted beneath it; in the light scheme it covers its ground completely.
    return scheme == ColorScheme::dark ? QColor(255, 255, 255, 15) : QColor(Qt::white);
}

QColor pictureFieldGround(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.08) : QColor(Qt::white);
}

QColor exampleGround(ColorScheme scheme) { return pick(scheme, 0xFFFFFF, 0x1E1E1E); }

QColor codeGround(ColorScheme scheme) {
    // Black at 0.35 (89 of 255) darkens whatever card lies below, which keeps the recessed look on
    // any dark surface. The light colour is opaque.
    return scheme == ColorScheme::dark ? QColor(0, 0, 0, qRound(0.35 * 255)) : QColor(242, 242, 245);
}

QColor cardSurface(ColorScheme scheme) {
    // Translucent in both schemes, so what is painted before the card shines through a little.
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.18f, 0.18f, 0.18f, 0.85f) : withOpacity(Qt::white, 0.92);
}

QColor tileGround(ColorScheme scheme) { return withOpacity(Qt::white, scheme == ColorScheme::dark ? 0.06 : 0.7); }
QColor projectCardGround(ColorScheme scheme) {
    return withOpacity(Qt::white, scheme == ColorScheme::dark ? 0.05 : 0.7);
}

QColor cardEdge(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.07) : withOpacity(Qt::black, 0.06);
}

QColor groupedGround(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.07) : QColor::fromRgbF(0.96f, 0.96f, 0.96f);
}

QColor hoverGround(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.06) : withOpacity(Qt::black, 0.04);
}

QColor footerRule(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 15);
}

QColor segmentTrack(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.1) : withOpacity(Qt::black, 0.06);
}

QColor switchTrackOff(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.16) : withOpacity(Qt::black, 0.09);
}

QColor switchEdge(ColorScheme) { return withOpacity(Qt::black, 0.06); }

QColor tabsTrack(ColorScheme scheme) {
    // The light track is the shared neutral `fill`, so a change there shows up in the tabs as
    // well.
    return scheme == ColorScheme::dark ? QColor::fromRgbF(1, 1, 1, 0.08f) : fill(scheme);
}

QColor selectedPill(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(1, 1, 1, 0.16f) : QColor(Qt::white);
}

QColor radioGround(ColorScheme) { return QColor(Qt::white); }
QColor radioEdge(ColorScheme) { return QColor(0, 0, 0, 64); }
QColor shimmer(ColorScheme) { return QColor::fromRgbF(1, 1, 1, 0.6f); }

QColor markTop(ColorScheme) { return QColor(139, 112, 255); }
QColor markBottom(ColorScheme) { return QColor(91, 63, 224); }

QColor menuBarInk(ColorScheme scheme) { return pick(scheme, 0x1D1D1D, 0xFFFFFF); }

QColor menuBarTrack(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? withOpacity(Qt::white, 0.24) : withOpacity(Qt::black, 0.14);
}

QColor menuBarGround(ColorScheme) { return QColor(236, 236, 240); }
QColor menuBarEdge(ColorScheme) { return QColor(0, 0, 0, 15); }

QColor folder(ColorScheme) { return QColor(94, 139, 247); }
QColor launchTile(ColorScheme) { return QColor(20, 184, 166); }
QColor notificationsTile(ColorScheme) { return QColor(240, 56, 107); }
QColor menuBarTile(ColorScheme) { return QColor(58, 58, 60); }
QColor pollingTile(ColorScheme) { return QColor(18, 183, 106); }
QColor commandLineTile(ColorScheme) { return QColor(29, 29, 31); }
QColor aboutTile(ColorScheme) { return QColor(88, 86, 214); }

QColor withOpacity(QColor colour, qreal opacity) {
    // Multiplying lets calls be stacked: 0.5 applied to a colour at 0.5 gives 0.25. A named Qt
    // colour such as black starts at 1, so there `opacity` is the final alpha. The product has to
    // stay within 0 to 1. The colour is taken by value, so the caller's own is left as it was.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QFont font(int pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // A pixel size replaces the point size the application font may carry, so the text does not
    // scale with the screen's logical resolution.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont firstMonospaced(const QList<QFont>& faces) {
    for (const QFont& face : faces) {
        if (!drawsMonospaced(face)) continue;
        QFont named = face;
        // A family that isn't installed is silently replaced by another when the font is resolved,
        // and it is that replacement that was measured. Naming the resolved family ties the result
        // to the face that passed the test.
        named.setFamilies({QFontInfo(face).family()});
        return named;
    }
    // `value(0)` also copes with an empty list, giving a default font where `first()` would be
    // undefined.
    return faces.value(0);
}

QFont monospaced(qreal pixels, QFont::Weight weight) {
    // Measuring runs once, on the first call; fonts installed or settings changed later are not
    // noticed until the next start.
    static const QFont face = [] {
        QList<QFont> faces{QFontDatabase::systemFont(QFontDatabase::FixedFont)};
        for (const char* family : {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "monospace"}) {
            QFont candidate(QString::fromLatin1(family));
            // Steers the font matching towards a typewriter face when the named family is absent.
            candidate.setStyleHint(QFont::TypeWriter);
            faces.append(candidate);
        }
        return firstMonospaced(faces);
    }();
    // Size and weight are set on a copy, so one caller's choice never reaches the shared face.
    QFont font = face;
    if (pixels == std::floor(pixels)) {
        font.setPixelSize(static_cast<int>(pixels));
    } else {
        // Pixel sizes are whole: a fraction goes in as the point size that the screen's logical
        // resolution turns into that many pixels.
        const QScreen* screen = QGuiApplication::primaryScreen();
        // At 96 dots per inch, 10.5 pixels become 10.5 × 72 / 96 = 7.875 points. The screen is
        // asked on each call rather than kept with the face, and 96 stands in when there is no
        // screen.
        font.setPointSizeF(pixels * 72.0 / (screen != nullptr ? screen->logicalDotsPerInchY() : 96.0));
    }
    font.setWeight(weight);
    return font;
}

}  // namespace zumbrel::Theme
