#include <gtest/gtest.h>

#include "app/support/Rendering.hpp"
#include "app/kit/Avatar.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PinGlyph.hpp"
#include "app/kit/ProviderLogo.hpp"
#include "app/kit/ZumbrelMark.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zumbrel {
namespace {

// Colours compared by sampling: antialiasing and blending leave a little slack.
bool near(QColor a, QColor b, int slack = 6) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

// The pixels of `area` drawn white.
std::vector<QPoint> whitePixels(const QImage& image, const QRect& area) {
    std::vector<QPoint> white;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), Qt::white, 2)) white.emplace_back(x, y);
    return white;
}

// The view as drawn at `scale` device pixels per pixel, without a window background; sampled in
// device pixels.
QImage grabbed(QWidget& view, ColorScheme scheme, qreal scale = 1) {
    return testing::renderedIn(view, scheme, scale);
}

// The icon `make install` puts in the launcher (rendered by the build from the icon's SVG) is the
// app's mark as the app draws it: the same violet square and white glyph, 112 pixels of the 128,
// centred. Compared inside the square, away from its rounded corners, where only antialiasing
// tells the two apart; the icon has no shadow.
TEST(AppIcon, IsTheMarkTheAppDraws) {
    QImage icon(QStringLiteral(ZUMBREL_ICON_128));
    ASSERT_FALSE(icon.isNull()) << ZUMBREL_ICON_128;
    ASSERT_EQ(icon.size(), QSize(128, 128));
    icon = icon.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(icon.pixelColor(2, 2).alpha(), 0) << "the theme's margin";
    EXPECT_EQ(icon.pixelColor(64, 125).alpha(), 0);

    ZumbrelMark mark(112);
    mark.setGraphicsEffect(nullptr);
    const QImage drawn = testing::renderedIn(mark, ColorScheme::light, 1).convertToFormat(QImage::Format_ARGB32);
    const int inset = 10;
    long total = 0;
    int count = 0;
    int unlike = 0;
    for (int y = inset; y < 112 - inset; ++y) {
        for (int x = inset; x < 112 - inset; ++x) {
            const QColor a = icon.pixelColor(x + 8, y + 8);
            const QColor b = drawn.pixelColor(x, y);
            const int difference = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                             std::abs(a.blue() - b.blue())});
            total += difference;
            if (difference > 96) ++unlike;
            ++count;
        }
    }
    EXPECT_LT(static_cast<double>(total) / count, 5.0);
    // The glyph's edges fall a fraction of a pixel apart; a glyph out of place differs all along.
    EXPECT_LT(unlike, count / 100) << "a part of the mark is somewhere else";
}

TEST(Spark, KeepsItsProportionsAnchoredAtTheTopLeft) {
    const QPainterPath spark = Spark(QRectF(10, 20, 48, 24));
    ASSERT_GT(spark.elementCount(), 0);
    EXPECT_TRUE(spark.elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(spark.elementAt(0)), QPointF(22, 21.5));
    // One unit per point: the star stays in the left half.
    const QRectF bounds = spark.boundingRect();
    EXPECT_NEAR(bounds.left(), 11.5, 0.01);
    EXPECT_NEAR(bounds.right(), 32.5, 0.01);
    EXPECT_NEAR(bounds.bottom(), 42.5, 0.01);
    // A tall rectangle leaves its bottom empty instead.
    EXPECT_NEAR(Spark(QRectF(0, 0, 24, 100)).boundingRect().bottom(), 22.5, 0.01);
}

// The arch is its design at the rectangle's scale, separately in x and y.
TEST(AntigravityArch, IsTheDesignScaledIntoTheRectangle) {
    const QPainterPath design = AntigravityArch(QRectF(0, 0, 90, 86));
    struct Row {
        QRectF rect;
        qreal sx, sy;
    };
    const Row rows[] = {{{0, 0, 180, 172}, 2, 2}, {{5, 7, 90, 172}, 1, 2}, {{0, 0, 45, 21.5}, 0.5, 0.25}};
    for (const Row& row : rows) {
        const QPainterPath arch = AntigravityArch(row.rect);
        ASSERT_EQ(arch.elementCount(), design.elementCount());
        for (int i = 0; i < arch.elementCount(); ++i) {
            EXPECT_NEAR(arch.elementAt(i).x, row.rect.left() + design.elementAt(i).x * row.sx, 1e-9);
            EXPECT_NEAR(arch.elementAt(i).y, row.rect.top() + design.elementAt(i).y * row.sy, 1e-9);
        }
    }
    EXPECT_EQ(QPointF(design.elementAt(0)), QPointF(78.699, 80.695));
    // The control point left of the grid stays where it is: nothing is clipped.
    EXPECT_LT(design.controlPointRect().left(), 0);
}

TEST(Avatar, LogoSizes) {
    struct Row {
        Provider provider;
        qreal size;
        qreal logo;
    };
    const Row rows[] = {
        {Provider::claude, 31, 18.6},          {Provider::claude, 31.9, 19.14},
        {Provider::claude, 32, 20},            {Provider::claude, 50, 20},
        {Provider::claude, 20, 12},            {Provider::codex, 30, 17},
        {Provider::codex, 40, 40.0 * 17 / 30}, {Provider::antigravity, 30, 14},
        {Provider::antigravity, 45, 21},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(row.provider) << " at " << row.size);
        EXPECT_NEAR(Avatar::logoSize(row.provider, row.size), row.logo, 1e-9);
    }
}

// Dimming turns only the disc grey: the white logo and the badge stay as they were.
TEST(Avatar, ADimmedAvatarKeepsItsLogoAndBadge) {
    struct Row {
        ColorScheme scheme;
        qreal grey;
    };
    const Row rows[] = {{ColorScheme::light, 0.82}, {ColorScheme::dark, 0.32}};
    for (const Row& row : rows) {
        for (const Provider provider : provider::allCases) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(provider) << " dark " << (row.scheme == ColorScheme::dark));
            Avatar plain(provider, 40, false, Avatar::Badge::nearLimit);
            Avatar dimmed(provider, 40, true, Avatar::Badge::nearLimit);
            EXPECT_EQ(dimmed.size(), QSize(45, 45));
            EXPECT_EQ(dimmed.accessibleName().toStdString(), provider::displayName(provider));
            const QImage before = grabbed(plain, row.scheme, 2);
            const QImage after = grabbed(dimmed, row.scheme, 2);
            // The disc, left of the logo.
            EXPECT_TRUE(near(before.pixelColor(8, 40), Theme::provider(provider, row.scheme)));
            const int level = static_cast<int>(std::lround(row.grey * 255));
            EXPECT_TRUE(near(after.pixelColor(8, 40), QColor(level, level, level)));
            // The logo, white, in its square in the middle.
            const QRect logo(24, 24, 32, 32);
            const std::vector<QPoint> drawn = whitePixels(before, logo);
            EXPECT_GT(drawn.size(), 40u);
            for (const QPoint& point : drawn) EXPECT_TRUE(near(after.pixelColor(point), Qt::white, 2));
            // The badge, centred 3 points beyond the disc's corner square, left of its "!".
            EXPECT_TRUE(near(after.pixelColor(63, 71), Theme::critical(row.scheme), 10));
            EXPECT_EQ(after.pixelColor(63, 71), before.pixelColor(63, 71));
            EXPECT_TRUE(near(after.pixelColor(71, 71), Qt::white, 10));
        }
    }
}

// The refreshing badge is its scheme's ground with the provider's arc; its ring parts it from the disc.
TEST(Avatar, RefreshingBadgeOnItsRing) {
    Avatar light(Provider::codex, 30, false, Avatar::Badge::refreshing);
    Avatar dark(Provider::codex, 30, false, Avatar::Badge::refreshing);
    const QImage lightImage = grabbed(light, ColorScheme::light);
    const QImage darkImage = grabbed(dark, ColorScheme::dark);
    ASSERT_NE(light.badgeView(), nullptr);
    // Badge centre (25.5, 25.5): inside the 8.4 track's hole, the badge's ground shows.
    EXPECT_TRUE(near(lightImage.pixelColor(25, 25), Qt::white, 10));
    EXPECT_TRUE(near(darkImage.pixelColor(25, 25), QColor(43, 43, 43), 10));
    // On the ring, 8.5 from the centre towards the disc's middle, between disc and badge.
    EXPECT_TRUE(near(lightImage.pixelColor(19, 19), Qt::white, 25));
    EXPECT_TRUE(near(darkImage.pixelColor(19, 19), QColor(33, 33, 33), 25));
    // The arc's quarter below-right of the centre is drawn in the provider colour, the track's
    // quarter above-left only faintly.
    const QColor arc = lightImage.pixelColor(28, 28);
    const QColor track = lightImage.pixelColor(22, 22);
    EXPECT_LT(arc.lightness(), track.lightness());
    EXPECT_EQ(Avatar(Provider::codex, 30).badgeView(), nullptr);
}

TEST(ProviderLogo, DrawsEachLogoInTheColourAsked) {
    const QColor colour(0x20, 0x60, 0xC0);
    for (const Provider provider : provider::allCases) {
        SCOPED_TRACE(static_cast<int>(provider));
        ProviderLogo logo(provider, 32, colour);
        EXPECT_EQ(logo.size(), QSize(32, 32));
        EXPECT_EQ(logo.accessibleName().toStdString(), provider::displayName(provider));
        const QImage image = grabbed(logo, ColorScheme::dark, 2);
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 255) continue;
                ++painted;
                EXPECT_TRUE(near(pixel, colour, 1));
            }
        EXPECT_GT(painted, 64 * 64 / 20);
    }
}

// A filled pin's head is solid; an outlined one shows the ground through its middle.
TEST(PinGlyph, FilledOrOutlinedHead) {
    const QColor violet = Theme::violet(ColorScheme::light);
    for (const bool filled : {true, false}) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintPinGlyph(painter, QRectF(0, 0, 48, 48), filled, violet);
        painter.end();
        // (12, 9) in design units: the middle of the head; (12, 18): the needle.
        EXPECT_EQ(image.pixelColor(24, 18).alpha() == 255, filled);
        EXPECT_TRUE(near(image.pixelColor(24, 36), violet));
        EXPECT_EQ(image.pixelColor(4, 40).alpha(), 0);
    }
}

}  // namespace
}  // namespace zumbrel
