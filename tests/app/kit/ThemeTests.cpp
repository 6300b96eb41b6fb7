#include <gtest/gtest.h>

#include "app/kit/Theme.hpp"

#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cmath>
#include <set>

#include "app/support/Rendering.hpp"

namespace zumbrel {
namespace {

const ColorScheme schemes[] = {ColorScheme::light, ColorScheme::dark};

// The named hues are opaque, look different in each scheme, and no two names share a colour.
TEST(Theme, NamedColoursAreOpaqueDistinctAndFollowTheScheme) {
    using Named = QColor (*)(ColorScheme);
    const Named named[] = {Theme::violet, Theme::deepViolet, Theme::gold, Theme::warning,
                           Theme::critical, Theme::criticalText, Theme::ok};
    for (const ColorScheme scheme : schemes) {
        std::set<QRgb> seen;
        for (const Named colour : named) {
            EXPECT_EQ(colour(scheme).alpha(), 255);
            seen.insert(colour(scheme).rgb());
        }
        for (const Provider tool : provider::allCases) seen.insert(Theme::provider(tool, scheme).rgb());
        EXPECT_EQ(seen.size(), std::size(named) + provider::allCases.size());
    }
    for (const Named colour : named) EXPECT_NE(colour(ColorScheme::light), colour(ColorScheme::dark));
    for (const Provider tool : provider::allCases)
        EXPECT_NE(Theme::provider(tool, ColorScheme::light), Theme::provider(tool, ColorScheme::dark));
}

// Dark text on light, light text on dark; secondary fainter than primary; dividers a tenth of the
// primary text; the neutral grey and fill the same in both schemes.
TEST(Theme, TextAndNeutralColoursSuitTheirScheme) {
    struct Row {
        ColorScheme scheme;
        QRgb ink;
        double primary, secondary;
    };
    const Row rows[] = {{ColorScheme::light, 0x000000, 0.85, 0.50}, {ColorScheme::dark, 0xFFFFFF, 0.85, 0.55}};
    for (const Row& row : rows) {
        EXPECT_EQ(Theme::primary(row.scheme).rgb() & 0xFFFFFF, row.ink);
        EXPECT_EQ(Theme::secondary(row.scheme).rgb() & 0xFFFFFF, row.ink);
        EXPECT_NEAR(Theme::primary(row.scheme).alphaF(), row.primary, 0.005);
        EXPECT_NEAR(Theme::secondary(row.scheme).alphaF(), row.secondary, 0.005);
        EXPECT_EQ(Theme::divider(row.scheme).rgb() & 0xFFFFFF, row.ink);
        EXPECT_NEAR(Theme::divider(row.scheme).alphaF(), row.primary * 0.1, 0.005);
    }
    for (const ColorScheme scheme : schemes) {
        EXPECT_EQ(Theme::tertiary(scheme), QColor(142, 142, 147));
        EXPECT_EQ(Theme::fill(scheme).rgb() & 0xFFFFFF, QColor(120, 120, 128).rgb() & 0xFFFFFF);
        EXPECT_NEAR(Theme::fill(scheme).alphaF(), 0.12, 0.005);
    }
}

// Sizes are device-independent pixels, never points.
TEST(Theme, FontsAreSizedInPixels) {
    const QFont font = Theme::font(13, QFont::DemiBold);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.pointSize(), -1);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
}

// The monospaced font draws every letter as wide as the others at the sizes and weights the views
// use, whichever face the font configuration offers as the fixed-width one; a whole size is in
// pixels, a fraction in the points that make that many pixels.
TEST(Theme, TheMonospacedFontIsDrawnMonospaced) {
    struct Case {
        qreal pixels;
        QFont::Weight weight;
    };
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    for (const Case c : {Case{10, QFont::Normal}, Case{10.5, QFont::Normal}, Case{11, QFont::Normal},
                         Case{9, QFont::DemiBold}, Case{11, QFont::DemiBold}}) {
        SCOPED_TRACE(::testing::Message() << c.pixels << " px, weight " << c.weight);
        const QFont font = Theme::monospaced(c.pixels, c.weight);
        EXPECT_TRUE(testing::drawsMonospaced(font)) << QFontInfo(font).family().toStdString();
        EXPECT_EQ(font.weight(), c.weight);
        if (c.pixels == std::floor(c.pixels))
            EXPECT_EQ(font.pixelSize(), c.pixels);
        else
            EXPECT_NEAR(font.pointSizeF() * dpi / 72.0, c.pixels, 0.01);
    }
}

// A face the font database resolves to a proportional one is passed over for the next; with no
// monospaced face the first one stays.
TEST(Theme, FirstMonospacedPassesOverProportionalFaces) {
    const QFont sans(QStringLiteral("DejaVu Sans"));
    const QFont mono(QStringLiteral("DejaVu Sans Mono"));
    struct Case {
        const char* what;
        QList<QFont> faces;
        QString family;
    };
    const Case cases[] = {
        {"proportional first", {sans, mono}, QStringLiteral("DejaVu Sans Mono")},
        {"monospaced first", {mono, sans}, QStringLiteral("DejaVu Sans Mono")},
        {"no monospaced face", {sans}, QStringLiteral("DejaVu Sans")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QFont chosen = Theme::firstMonospaced(c.faces);
        EXPECT_EQ(chosen.family(), c.family);
        EXPECT_EQ(QFontInfo(chosen).family(), c.family);
    }
}

}  // namespace
}  // namespace zumbrel
