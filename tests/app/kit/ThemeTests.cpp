#include <gtest/gtest.h>

#include "app/kit/Theme.hpp"

#include <set>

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

}  // namespace
}  // namespace zumbrel
