#include <gtest/gtest.h>

#include "app/platform/TemplateImage.hpp"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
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

// A mark is read from its SVG once per pixel size: a new colour of a size drawn before is the
// same shape filled anew, even once the file is gone.
TEST(TemplateImage, ANewColourOfAKnownSizeNeedsNoSecondReading) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mark.svg"));
    QFile svg(file);
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect x="2" y="2" width="6" height="6"/></svg>)");
    svg.close();
    const QImage red = templateImage(file, QSizeF(10, 10), QColor(255, 0, 0));
    ASSERT_FALSE(red.isNull());
    ASSERT_TRUE(QFile::remove(file));

    const QImage green = templateImage(file, QSizeF(10, 10), QColor(0, 255, 0), 1);
    ASSERT_FALSE(green.isNull());
    EXPECT_EQ(green.pixelColor(5, 5), QColor(0, 255, 0));
    EXPECT_EQ(green.pixelColor(0, 0).alpha(), 0);
    // A size never drawn needs the file.
    EXPECT_TRUE(templateImage(file, QSizeF(12, 12), QColor(0, 255, 0)).isNull());
}

}  // namespace
}  // namespace zumbrel
