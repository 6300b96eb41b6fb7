/*
 * Checks a one-line text widget that shortens what it shows to fit its width while still asking
 * for, and announcing, the whole text. Each test resizes the widget and reads shownText(), which
 * depends on the current width. The cases cover cutting in the middle, a line break in the text
 * and a list of shorter wordings tried in order.
 */
#include <gtest/gtest.h>

#include <QtGui/QFontMetricsF>

#include <cmath>

#include "app/kit/ElidedText.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

TEST(ElidedText, AsksForTheWholeLineAndShortensItWhereItIsNarrower) {
    const QFont font = Theme::font(13);
    ElidedText text(QStringLiteral("claude-a-rather-long-profile-name"), font, Theme::primary, Qt::ElideMiddle);
    text.resize(text.sizeHint());
    EXPECT_EQ(text.shownText(), text.text());
    EXPECT_LT(text.minimumSizeHint().width(), text.sizeHint().width());

    text.resize(text.sizeHint().width() / 2, text.height());
    const QString shown = text.shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("claude"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("name"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    // Measured with the same font in fractions of a pixel, so a text that is slightly too wide
    // does not pass through rounding.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown), text.width());
    EXPECT_EQ(text.accessibleName(), text.text());
}

// Outside text may hold a line break: the line stays one line.
TEST(ElidedText, ShowsALineBreakAsASpace) {
    ElidedText text(QStringLiteral("first\nsecond"), Theme::font(11), Theme::secondary, Qt::ElideRight);
    text.resize(text.sizeHint());
    EXPECT_EQ(text.shownText(), QStringLiteral("first second"));
    // Compared with a single-line text in the same font, so a second line would show as extra
    // height.
    EXPECT_EQ(text.sizeHint().height(), ElidedText(QStringLiteral("first"), Theme::font(11), Theme::secondary,
                                                   Qt::ElideRight).sizeHint().height());
}

// A line too narrow for its whole text shows the first shorter form that fits, else the last one
// cut; wide enough, it shows the whole text; it still asks for the whole text's width.
TEST(ElidedText, FallsBackToTheFirstShortFormThatFits) {
    const QFont font = Theme::font(11);
    const QFontMetricsF metrics(font);
    const QString whole = QStringLiteral("Claude · Usage unavailable");
    const QString middle = QStringLiteral("Usage unavailable");
    const QString least = QStringLiteral("Unavailable");
    // Rounded up because widget widths are whole pixels; rounding down would leave the text a
    // fraction too wide to fit.
    const auto width = [&](const QString& text) { return static_cast<int>(std::ceil(metrics.horizontalAdvance(text))); };
    ElidedText text(whole, font, Theme::secondary, Qt::ElideRight);
    text.setShortForms({middle, least});
    // Short forms must not lower the requested width, or a layout would never offer room for the
    // whole text.
    EXPECT_EQ(text.sizeHint().width(), width(whole));
    struct Row {
        int width;
        QString shown;
    };
    // Each form is tried at its exact width and one pixel below. If the whole text took 150 pixels
    // and the middle form 100, then 150 shows the whole, 149 and 100 show the middle form, and 99
    // the least one.
    const Row rows[] = {{width(whole), whole}, {width(whole) - 1, middle}, {width(middle), middle},
                        {width(middle) - 1, least}, {width(least), least}};
    for (const Row& row : rows) {
        text.resize(row.width, text.sizeHint().height());
        EXPECT_EQ(text.shownText(), row.shown) << row.width;
    }
    // Narrower than the last form, so there is nothing left to fall back to and that form itself
    // is cut.
    text.resize(width(least) - 1, text.sizeHint().height());
    EXPECT_TRUE(text.shownText().startsWith(QStringLiteral("Unavail"))) << text.shownText().toStdString();
    EXPECT_TRUE(text.shownText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(text.accessibleName(), whole);
}

}  // namespace
}  // namespace zumbrel
