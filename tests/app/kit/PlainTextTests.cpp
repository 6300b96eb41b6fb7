/*
 * Checks how text from outside the app becomes strings for its views: decoded as it stands,
 * cleaned to one line, or escaped for a menu. Each case of a table feeds the same bytes to both
 * text conversions, so what one keeps and the other replaces can be read side by side. The menu
 * test goes through a real QMenu, since the escaping only matters for what Qt makes of it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include <QtCore/QString>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include "app/kit/PlainText.hpp"

namespace zumbrel {
namespace {

struct ScreenCase {
    const char* name;
    // A std::string, so that the NUL case can carry its length of 3 instead of ending at the NUL.
    std::string outside;
    QString text;     // as it is
    QString oneLine;  // cleaned
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class PlainTextScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(PlainTextScreen, ShowsOutsideTextAsOneLineAndOtherTextAsItIs) {
    EXPECT_EQ(PlainText::text(GetParam().outside), GetParam().text);
    EXPECT_EQ(PlainText::oneLine(GetParam().outside), GetParam().oneLine);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(PlainText, PlainTextScreen, testing::Values(
    ScreenCase{"Empty", "", "", ""},
    ScreenCase{"Email", "dev@example.com", "dev@example.com", "dev@example.com"},
    ScreenCase{"Unicode", "Zoë — 日本", QString::fromUtf8("Zoë — 日本"), QString::fromUtf8("Zoë — 日本")},
    ScreenCase{"LineBreaks", "a\nb\r\nc", "a\nb\r\nc", "a?b??c"},
    ScreenCase{"EscapeSequence", "\x1b[31mred", "\x1b[31mred", "?[31mred"},
    ScreenCase{"EmbeddedNul", std::string("a\0b", 3), QString::fromUtf16(u"a\0b", 3), "a?b"},
    ScreenCase{"Malformed", "a\xff" "b", QString::fromUtf8("a\xef\xbf\xbd" "b"), QString::fromUtf8("a\xef\xbf\xbd" "b")}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(PlainTextMenuTitle, ShowsAmpersandsInsteadOfMakingShortcuts) {
    QMenu menu;
    // Qt reads a single "&" in an action's text as a mnemonic mark and a doubled one as a plain
    // ampersand.
    QAction* fromUtf8 = menu.addAction(PlainText::menuTitle(std::string_view("R&D & Ops")));
    QAction* fromQString = menu.addAction(PlainText::menuTitle(QStringLiteral("&&x")));
    EXPECT_EQ(fromUtf8->text(), QStringLiteral("R&&D && Ops"));
    EXPECT_EQ(fromQString->text(), QStringLiteral("&&&&x"));
    // What the menu shows, without the mnemonic marks.
    EXPECT_EQ(fromUtf8->iconText(), QStringLiteral("R&D & Ops"));
}

}  // namespace
}  // namespace zumbrel
