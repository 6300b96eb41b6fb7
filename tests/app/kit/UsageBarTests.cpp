#include <gtest/gtest.h>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/UsageBar.hpp"
#include "app/support/FakeMotionClock.hpp"

#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtWidgets/QHBoxLayout>

#include <cmath>
#include <limits>

namespace zumbrel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

const QColor red(220, 30, 40);
const QColor blue(20, 60, 200);

// The bar as drawn on a transparent ground, one device pixel per pixel.
QImage drawn(UsageBar& bar, ColorScheme scheme, int width = 200) {
    bar.resize(width, bar.height());
    environment::setColorScheme(&bar, scheme);
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool sameColour(QColor a, QColor b, int slack = 3) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack && std::abs(a.alpha() - b.alpha()) <= slack;
}

TEST(UsageBar, NamesTheRoundedPercentageForAssistiveTechnology) {
    struct Row {
        double used;
        const char* label;
    };
    const Row rows[] = {
        {0.005, "1 percent used"},     {0.004, "0 percent used"},   {0.995, "100 percent used"},
        {nan, "0 percent used"},       {infinity, "0 percent used"}, {-infinity, "0 percent used"},
        {0, "0 percent used"},         {0.35, "35 percent used"},   {1.2, "120 percent used"},
        {-0.004, "0 percent used"},    {-0.005, "-1 percent used"}, {0.125, "13 percent used"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.used);
        EXPECT_EQ(UsageBar::accessibleLabel(row.used), QString::fromUtf8(row.label));
        UsageBar bar(row.used, red, 6);
        EXPECT_EQ(bar.accessibleName(), QString::fromUtf8(row.label));
    }
}

// A share too large for a whole number still gives a label, and no undefined conversion.
TEST(UsageBar, NamesAHugeShareWithoutOverflowing) {
    for (const double used : {1e300, -1e300, std::numeric_limits<double>::max()}) {
        const QString label = UsageBar::accessibleLabel(used);
        EXPECT_TRUE(label.endsWith(QStringLiteral(" percent used"))) << label.toStdString();
        EXPECT_EQ(label.startsWith(u'-'), used < 0) << label.toStdString();
    }
}

TEST(UsageBar, IsOneElementThatFollowsItsValue) {
    UsageBar bar(0.2, red, 6);
    EXPECT_TRUE(bar.findChildren<QWidget*>().isEmpty());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("20 percent used"));
    EXPECT_EQ(element->childCount(), 0);
    bar.setUsed(0.81);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("81 percent used"));
}

// The fill reaches as far as `used` (clamped) says; past it the track shows.
TEST(UsageBar, FillsAsMuchOfTheWidthAsIsUsed) {
    struct Row {
        double used;
        int filledUpTo;  // a pixel column inside the fill, or -1
        int trackFrom;   // a pixel column of bare track, or -1
    };
    const Row rows[] = {
        {0.5, 90, 110}, {0.25, 40, 60}, {1.2, 192, -1}, {1.0, 192, -1}, {-0.3, -1, 8},
        {0, -1, 8},     {nan, -1, 8},   {infinity, -1, 8},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        for (const Row& row : rows) {
            SCOPED_TRACE(row.used);
            UsageBar bar(row.used, red, 10, blue);
            const QImage image = drawn(bar, scheme);
            if (row.filledUpTo >= 0) {
                EXPECT_TRUE(sameColour(image.pixelColor(8, 5), red));
                EXPECT_TRUE(sameColour(image.pixelColor(row.filledUpTo, 5), red));
            }
            if (row.trackFrom >= 0) {
                EXPECT_TRUE(sameColour(image.pixelColor(row.trackFrom, 5), blue));
                EXPECT_TRUE(sameColour(image.pixelColor(192, 5), blue));
            }
        }
}

TEST(UsageBar, TakesTheFullWidthAndExactlyItsHeight) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new UsageBar(0.5, red, 6);
    layout->addWidget(bar);
    row.resize(240, 40);
    row.show();
    layout->activate();
    EXPECT_EQ(bar->width(), 240);
    EXPECT_EQ(bar->height(), 6);
    // The ends are rounded: the corner pixel is (nearly) clear, the middle of the end is not.
    const QImage image = drawn(*bar, ColorScheme::light, 240);
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 80);
    EXPECT_GT(image.pixelColor(1, 3).alpha(), 80);
}

// Without a track colour the track is the fill colour, fainter in light than in dark.
TEST(UsageBar, DerivesItsTrackFromTheColourByScheme) {
    struct Row {
        ColorScheme scheme;
        std::optional<QColor> track;
        int alpha;
    };
    const QColor halfGreen(0, 160, 0, 128);
    const Row rows[] = {
        {ColorScheme::light, std::nullopt, 38},  // 0.15 of 255
        {ColorScheme::dark, std::nullopt, 46},   // 0.18 of 255
        {ColorScheme::light, blue, 255},
        {ColorScheme::dark, halfGreen, 128},
    };
    for (const Row& row : rows) {
        UsageBar bar(0, red, 8, row.track);
        const QColor track = drawn(bar, row.scheme).pixelColor(100, 4);
        EXPECT_NEAR(track.alpha(), row.alpha, 2);
        const QColor hue = row.track.value_or(red);
        EXPECT_TRUE(sameColour(QColor(track.red(), track.green(), track.blue()),
                               QColor(hue.red(), hue.green(), hue.blue()), 6));
    }
    // The same bar follows a change of scheme.
    UsageBar bar(0, red, 8);
    EXPECT_NEAR(drawn(bar, ColorScheme::light).pixelColor(100, 4).alpha(), 38, 2);
    EXPECT_NEAR(drawn(bar, ColorScheme::dark).pixelColor(100, 4).alpha(), 46, 2);
    // A translucent colour's track is fainter still.
    UsageBar faint(0, QColor(220, 30, 40, 128), 8);
    EXPECT_NEAR(drawn(faint, ColorScheme::light).pixelColor(100, 4).alpha(), 19, 2);
}

// A view recolours its bars when the scheme changes; that must not grow the fill in again.
TEST(UsageBar, NewColoursTakeEffectAtOnceWithoutARevealAgain) {
    testing::FakeMotionClock clock;
    QWidget panel;
    environment::setPanelMotion(&panel, {.revealBars = true});
    auto* bar = new UsageBar(0.5, red, 10, std::nullopt, &panel);
    bar->resize(200, 10);
    panel.show();
    clock.run(0.7);
    bar->setColors(blue, red);
    EXPECT_DOUBLE_EQ(bar->drawnFraction(), 0.5);
    const QImage image = drawn(*bar, ColorScheme::light);
    EXPECT_TRUE(sameColour(image.pixelColor(50, 5), blue));
    EXPECT_TRUE(sameColour(image.pixelColor(150, 5), red));
}

TEST(UsageBar, FillsFromTheTrailingSideRightToLeft) {
    UsageBar bar(0.25, red, 10, blue);
    bar.setLayoutDirection(Qt::RightToLeft);
    const QImage image = drawn(bar, ColorScheme::light);
    EXPECT_TRUE(sameColour(image.pixelColor(190, 5), red));
    EXPECT_TRUE(sameColour(image.pixelColor(100, 5), blue));
}

// The fill is revealed: grown in from nothing when the bar appears with fresh data, and animated
// to a new width when `used` changes, while the label names the new value at once.
TEST(UsageBar, RevealsItsFillAndAnimatesChanges) {
    testing::FakeMotionClock clock;
    QWidget panel;
    environment::setPanelMotion(&panel, {.revealBars = true});
    auto* bar = new UsageBar(0.9, red, 10, blue, &panel);
    bar->resize(200, 10);
    panel.show();
    EXPECT_EQ(bar->drawnFraction(), 0);
    EXPECT_TRUE(sameColour(drawn(*bar, ColorScheme::light).pixelColor(100, 5), blue));
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("90 percent used"));
    clock.run(0.7);
    EXPECT_DOUBLE_EQ(bar->drawnFraction(), 0.9);
    EXPECT_TRUE(sameColour(drawn(*bar, ColorScheme::light).pixelColor(100, 5), red));

    bar->setUsed(0.3);
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("30 percent used"));
    clock.run(0.1);
    EXPECT_LT(bar->drawnFraction(), 0.9);
    EXPECT_GT(bar->drawnFraction(), 0.3);
    clock.run(0.6);
    EXPECT_DOUBLE_EQ(bar->drawnFraction(), 0.3);

    // Beyond the ends it animates to a full or an empty bar.
    bar->setUsed(2);
    clock.run(0.7);
    EXPECT_DOUBLE_EQ(bar->drawnFraction(), 1);

    // Under reduced motion the whole bar fades in at its width.
    QWidget reduced;
    environment::setPanelMotion(&reduced, {.revealBars = true, .reduced = true});
    auto* faded = new UsageBar(0.9, red, 10, blue, &reduced);
    faded->resize(200, 10);
    reduced.show();
    EXPECT_DOUBLE_EQ(faded->drawnFraction(), 0.9);
    EXPECT_EQ(faded->drawnOpacity(), 0);
    EXPECT_EQ(drawn(*faded, ColorScheme::light).pixelColor(100, 5).alpha(), 0);
    clock.run(0.2);
    EXPECT_EQ(faded->drawnOpacity(), 1);
}

}  // namespace
}  // namespace zumbrel
