#include <gtest/gtest.h>

#include "app/platform/TemplateImage.hpp"

#include <QtGui/QImage>

namespace zumbrel {
namespace {

// The darkest-alpha pixel's colour: where the mark is drawn in full.
QColor inked(const QImage& image) {
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    return best;
}

// Marks drawn before are kept; asking again in another colour, size or scale draws that, not the
// one kept.
TEST(TemplateImage, EachColourSizeAndScaleIsDrawnAsAsked) {
    const QString mark = QStringLiteral(":/zumbrel/InfoCircle.svg");
    const QImage red = templateImage(mark, QSizeF(16, 16), QColor(255, 0, 0));
    const QImage blue = templateImage(mark, QSizeF(16, 16), QColor(0, 0, 255));
    const QImage redAgain = templateImage(mark, QSizeF(16, 16), QColor(255, 0, 0));
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(inked(red), QColor(255, 0, 0));
    EXPECT_EQ(inked(blue), QColor(0, 0, 255));
    EXPECT_EQ(redAgain, red);
    EXPECT_EQ(templateImage(mark, QSizeF(16, 16), QColor(255, 0, 0), 2).size(), QSize(32, 32));
    EXPECT_EQ(templateImage(mark, QSizeF(16, 16), QColor(255, 0, 0), 2).devicePixelRatio(), 2);
    EXPECT_EQ(templateImage(mark, QSizeF(24, 24), QColor(255, 0, 0)).size(), QSize(24, 24));
    QColor faint(255, 0, 0);
    faint.setAlphaF(0.5f);
    EXPECT_LT(inked(templateImage(mark, QSizeF(16, 16), faint)).alpha(), 200);
    EXPECT_TRUE(templateImage(QStringLiteral(":/zumbrel/NoSuchMark.svg"), QSizeF(16, 16), Qt::red).isNull());
}

}  // namespace
}  // namespace zumbrel
