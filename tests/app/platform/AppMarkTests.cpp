#include <gtest/gtest.h>

#include "app/platform/AppMark.hpp"

namespace zumbrel {
namespace {

// The mark is drawn in the one colour asked for, at the screen's scale, fitted and centred.
TEST(AppMark, IsOneColourAtTheScreensScale) {
    const QColor violet(0x6a, 0x4c, 0xe0);
    const QImage mark = appMark(QSize(22, 22), violet, 2.0);
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.size(), QSize(44, 44));
    EXPECT_EQ(mark.devicePixelRatio(), 2.0);
    int painted = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x) {
            const QColor pixel = mark.pixelColor(x, y);
            if (pixel.alpha() < 255) continue;
            ++painted;
            EXPECT_EQ(pixel.rgb(), violet.rgb());
        }
    EXPECT_GT(painted, 44 * 44 / 10);
    // The artwork is wider than tall: it fills the width and leaves the top rows empty.
    for (int x = 0; x < mark.width(); ++x) EXPECT_EQ(mark.pixelColor(x, 0).alpha(), 0);

    EXPECT_TRUE(appMark(QSize(0, 16), violet).isNull());
}

}  // namespace
}  // namespace zumbrel
