#include <gtest/gtest.h>

#include <QtGui/QFontMetricsF>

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
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown), text.width());
    EXPECT_EQ(text.accessibleName(), text.text());
}

// Outside text may hold a line break: the line stays one line.
TEST(ElidedText, ShowsALineBreakAsASpace) {
    ElidedText text(QStringLiteral("first\nsecond"), Theme::font(11), Theme::secondary, Qt::ElideRight);
    text.resize(text.sizeHint());
    EXPECT_EQ(text.shownText(), QStringLiteral("first second"));
    EXPECT_EQ(text.sizeHint().height(), ElidedText(QStringLiteral("first"), Theme::font(11), Theme::secondary,
                                                   Qt::ElideRight).sizeHint().height());
}

}  // namespace
}  // namespace zumbrel
