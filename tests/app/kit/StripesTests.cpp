#include <gtest/gtest.h>

#include "app/kit/Environment.hpp"
#include "app/kit/Stripes.hpp"
#include "app/support/FakeMotionClock.hpp"

#include <QtGui/QImage>

#include <cmath>
#include <limits>
#include <vector>

namespace zumbrel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

const QColor green(20, 150, 60);

// The corners of each stripe, in order.
std::vector<std::vector<QPointF>> stripesOf(const QPainterPath& path) {
    std::vector<std::vector<QPointF>> stripes;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo()) stripes.emplace_back();
        // The closing line back to the start repeats the first corner.
        if (!stripes.empty() && (stripes.back().empty() || QPointF(element) != stripes.back().front()))
            stripes.back().push_back(element);
    }
    return stripes;
}

// The stripes as drawn on a transparent ground, one device pixel per pixel.
QImage drawn(Stripes& stripes) {
    QImage image(stripes.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    stripes.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The pixels across the middle of a picture: enough to tell where the stripes stand.
std::vector<QRgb> middleRow(const QImage& image) {
    std::vector<QRgb> row;
    for (int x = 0; x < image.width(); ++x) row.push_back(image.pixel(x, image.height() / 2));
    return row;
}

// Parallelograms half a period wide, a period apart, from offset − height − period while they
// start left of width + height.
TEST(Stripes, CoverTheAreaWhateverTheOffset) {
    struct Row {
        QSizeF size;
        qreal period, offset;
        qreal first;
        int count;
    };
    const Row rows[] = {
        {{100, 6}, 8, 0, -14, 15},   // -14, -6, …, 98; the next, 106, is not before 106
        {{100, 6}, 8, 4, -10, 15},   // …, 102
        {{100, 6}, 8, 7.9, -6.1, 15},  // …, 105.9
        {{40, 20}, 10, 0, -30, 9},   // -30 … 50
        {{1, 1}, 4, 0, -5, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.size.width() << "×" << row.size.height() << " period " << row.period
                                        << " offset " << row.offset);
        const auto stripes = stripesOf(Stripes::path(row.size, row.period, row.offset));
        const qreal w = row.size.width(), h = row.size.height(), p = row.period;
        ASSERT_EQ(stripes.size(), static_cast<std::size_t>(row.count));
        EXPECT_NEAR(stripes.front().front().x(), row.first, 1e-9);
        EXPECT_NEAR(stripes.front().front().x(), row.offset - h - p, 1e-9);
        // The last one starts before w + h, and one more would not.
        const qreal last = stripes.back().front().x();
        EXPECT_LT(last, w + h);
        EXPECT_GE(last + p, w + h);
        for (std::size_t i = 0; i < stripes.size(); ++i) {
            const qreal x = row.first + static_cast<qreal>(i) * p;
            ASSERT_EQ(stripes[i].size(), 4u);
            EXPECT_NEAR(stripes[i][0].x(), x, 1e-9);
            EXPECT_EQ(stripes[i][0].y(), h);
            EXPECT_NEAR(stripes[i][1].x(), x + h, 1e-9);
            EXPECT_EQ(stripes[i][1].y(), 0);
            EXPECT_NEAR(stripes[i][2].x(), x + h + p / 2, 1e-9);
            EXPECT_EQ(stripes[i][2].y(), 0);
            EXPECT_NEAR(stripes[i][3].x(), x + p / 2, 1e-9);
            EXPECT_EQ(stripes[i][3].y(), h);
        }
    }
}

// Such a period would never move the stripes on: there are none, and drawing them ends.
TEST(Stripes, HaveNoneWithoutAUsablePeriod) {
    for (const double period : {0.0, -0.0, -8.0, nan, infinity, -infinity, 1e-300, 5e-324}) {
        SCOPED_TRACE(period);
        EXPECT_TRUE(Stripes::path({100, 6}, period, 0).isEmpty());
        Stripes stripes(green, 0.6, 0.2, period, false);
        stripes.resize(100, 6);
        const QImage image = drawn(stripes);
        // The ground alone: every sampled pixel the same faint green.
        for (const QPoint at : {QPoint(0, 0), QPoint(7, 3), QPoint(11, 3), QPoint(50, 5), QPoint(99, 2)}) {
            EXPECT_NEAR(image.pixelColor(at).alpha(), 51, 2);
            EXPECT_NEAR(image.pixelColor(at).green(), 150, 4);
        }
    }
}

TEST(Stripes, DrawStrongStripesOnAWeakGround) {
    Stripes stripes(green, 0.6, 0.2, 8, false);
    stripes.resize(100, 6);
    const QImage image = drawn(stripes);
    // At mid-height the stripe starting at x = 2 covers 5…9; the ground shows at 9…13.
    EXPECT_NEAR(image.pixelColor(7, 3).alpha(), 173, 3);  // 0.6 over 0.2: 0.68
    EXPECT_NEAR(image.pixelColor(11, 3).alpha(), 51, 3);
    EXPECT_NEAR(image.pixelColor(7, 3).green(), 150, 4);
}

TEST(Stripes, DriftOnePeriodEvery1Point6Seconds) {
    struct Row {
        double seconds;
        qreal period, offset;
    };
    const Row rows[] = {
        {0, 8, 0},   {0.4, 8, 2},  {0.8, 8, 4},    {1.6, 8, 0},     {2.4, 8, 4},
        {-0.4, 8, 6}, {0.8, 12, 6}, {nan, 8, 0},  {infinity, 8, 0}, {0.8, nan, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.seconds << " s, period " << row.period);
        EXPECT_NEAR(Stripes::offset(row.seconds, row.period), row.offset, 1e-9);
    }
    EXPECT_LT(Stripes::offset(1.6 - 1e-9, 8), 8);
}

TEST(Stripes, DriftOnlyWhenMotionAllows) {
    struct Row {
        bool drift;
        PanelMotion motion;
        bool drifting;
    };
    const Row rows[] = {
        {true, {}, true},
        {true, {.revealBars = true}, true},
        {true, {.reduced = true}, false},
        {true, {.still = true}, false},
        {false, {}, false},
        {false, {.reduced = true}, false},
    };
    for (const Row& row : rows) {
        QWidget panel;
        environment::setPanelMotion(&panel, row.motion);
        auto* stripes = new Stripes(green, 0.6, 0.2, 8, row.drift, &panel);
        EXPECT_EQ(stripes->drifting(), row.drifting);
    }
}

// Held by the motion policy, drifting stripes are the picture they make without drift, and take
// no frames; allowed to move and shown, they follow the clock at no more than 30 frames a second.
TEST(Stripes, DriftWithTheClockOnlyWhileShownAndAllowedToMove) {
    testing::FakeMotionClock clock(0);
    motion::Ticker& ticker = motion::Ticker::shared();
    Stripes still(green, 0.6, 0.2, 8, false);
    still.resize(100, 6);
    const std::vector<QRgb> picture = middleRow(drawn(still));

    for (const PanelMotion motion : {PanelMotion{.reduced = true}, PanelMotion{.still = true}}) {
        QWidget panel;
        environment::setPanelMotion(&panel, motion);
        auto* stripes = new Stripes(green, 0.6, 0.2, 8, true, &panel);
        stripes->resize(100, 6);
        panel.show();
        clock.set(0.8);
        EXPECT_FALSE(stripes->isRunning());
        EXPECT_FALSE(ticker.isRunning());
        EXPECT_EQ(middleRow(drawn(*stripes)), picture);
    }

    QWidget panel;
    auto* stripes = new Stripes(green, 0.6, 0.2, 8, true, &panel);
    stripes->resize(100, 6);
    EXPECT_FALSE(stripes->isRunning());
    clock.set(0);
    panel.show();
    EXPECT_TRUE(stripes->isRunning());
    EXPECT_EQ(middleRow(drawn(*stripes)), picture);

    // Half a period on after 0.8 seconds; a sixtieth of a second later is too soon for a frame.
    clock.set(0.8);
    EXPECT_DOUBLE_EQ(stripes->currentOffset(), 4);
    EXPECT_NE(middleRow(drawn(*stripes)), picture);
    clock.set(0.8 + 1.0 / 60);
    EXPECT_DOUBLE_EQ(stripes->currentOffset(), 4);
    clock.set(0.8 + 1.0 / 30 + 1e-6);
    EXPECT_GT(stripes->currentOffset(), 4);

    // Held again, they come to rest and the ticker stops; let go, they stand where the clock has them.
    environment::setPanelMotion(&panel, {.reduced = true});
    EXPECT_FALSE(ticker.isRunning());
    EXPECT_EQ(middleRow(drawn(*stripes)), picture);
    clock.set(1.2);
    environment::setPanelMotion(&panel, {});
    EXPECT_DOUBLE_EQ(stripes->currentOffset(), 6);

    // Hidden, they take no frames.
    panel.hide();
    EXPECT_FALSE(ticker.isRunning());
}

}  // namespace
}  // namespace zumbrel
