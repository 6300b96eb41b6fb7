/*
 * Checks how Markdown keys and text from outside end up on screen once they are turned into rich
 * text. The HTML is loaded into a RecordingDocument, which lays it out, folds it into runs of
 * equal style and notes the resources it asks for; the tests compare those results instead of the
 * HTML string, so the markup may change while the display stays the same. Two tables of cases
 * drive the parameterised tests, one for keys with values and one for tool tips. Single tests
 * cover what the tables can't express: empty input, the ground behind code, the parsed runs and
 * UTF-8 input.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFragment>

#include "app/kit/MarkdownKey.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

// A run of rich text as shown: its characters and its style, "b" (bold), "i" (italic) and "c"
// (monospace) in that order, "" for none. A line break is a plain "\n".
struct Shown {
    std::string style;
    QString text;

    // Lets gtest compare whole vectors of runs, so a missing, extra or wrongly split run fails the
    // case as well as a wrong character does.
    bool operator==(const Shown&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Shown& shown, std::ostream* out) {
    *out << "{\"" << shown.style << "\", \"" << shown.text.toStdString() << "\"}";
}

// The document a QLabel builds from rich text, laid out, recording every resource (an image, a
// style sheet) the text asks for instead of loading it.
class RecordingDocument : public QTextDocument {
public:
    // The layout is part of the check: an image may be asked for only when its size is needed, so
    // setting the HTML alone could leave `requested` empty. The width makes the text wrap as in a
    // narrow label, and size() forces the layout to run now. `requested` is already constructed
    // when the body starts, so loadResource can append to it from here.
    explicit RecordingDocument(const QString& html) {
        setHtml(html);
        setTextWidth(400);
        (void)size();
    }

    // Addresses in the order they were asked for; the same one may appear more than once, so the
    // tests look only at whether the list is empty.
    std::vector<QUrl> requested;

    // Flattens the document into the fewest runs. Qt may split text of one look into several
    // fragments, so neighbours of equal style are joined: "a" and "b", both bold, give one {"b",
    // "ab"}.
    std::vector<Shown> shown() const {
        std::vector<Shown> runs;
        const auto add = [&](std::string style, const QString& text) {
            if (!runs.empty() && runs.back().style == style)
                runs.back().text += text;
            else
                runs.push_back({std::move(style), text});
        };
        for (QTextBlock block = begin(); block != end(); block = block.next()) {
            // The break between two blocks is added without a style. Between plain blocks it melts
            // into the text, so "a" and "c" give one run "a\nc"; between two bold blocks it would
            // stand as a run of its own.
            if (block != begin()) add("", QStringLiteral("\n"));
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                std::string style;
                // The letters are appended in the fixed order b, i, c, because styles are compared
                // as strings: bold italic must give "bi" and not "ib".
                if (format.fontWeight() >= QFont::Bold) style += 'b';
                if (format.fontItalic()) style += 'i';
                // Monospace can be expressed by the fixed pitch flag or by the family name,
                // depending on how the HTML asks for it, so either one counts.
                if (format.fontFixedPitch() ||
                    format.fontFamilies().toStringList().contains(QStringLiteral("monospace"), Qt::CaseInsensitive))
                    style += 'c';
                add(style, it.fragment().text());
            }
        }
        return runs;
    }

    // Complements `requested`: an image element leaves a fragment with an image format in the
    // document even if its source can't be loaded.
    bool hasImage() const {
        for (QTextBlock block = begin(); block != end(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) return true;
        return false;
    }

protected:
    // The invalid QVariant tells Qt that there is no such resource, so nothing is read from disk
    // by this override.
    QVariant loadResource(int, const QUrl& name) override {
        requested.push_back(name);
        return {};
    }
};

// The names of the elements in `html`.
QStringList elements(const QString& html) {
    // Both opening and closing tags match, hence the duplicates to remove: "<p><b>x</b></p>" gives
    // p, b, b, p and ends as b, p. Escaped text such as "&lt;img" has no literal "<" and so
    // doesn't count as an element.
    QStringList names;
    static const QRegularExpression tag(QStringLiteral("</?([A-Za-z][A-Za-z0-9]*)"));
    for (const auto& match : tag.globalMatch(html)) names += match.captured(1).toLower();
    names.removeDuplicates();
    names.sort();
    return names;
}

// The control for the other tests. Their checks that nothing was requested and no image is present
// mean something only if this document does notice an image when there is one.
TEST(RecordingDocument, SeesAnImageTheTextAsksFor) {
    RecordingDocument document(QStringLiteral("<img src='/nonexistent/x.png'>"));
    EXPECT_TRUE(document.hasImage());
    EXPECT_FALSE(document.requested.empty());
}

struct KeyCase {
    // Also becomes the test's name in the instantiation below, so it must be unique in the table
    // and hold only letters, digits and underscores.
    const char* name;
    QString key;
    // The first value goes to %1, the second to %2: with {"a", "b"} the key "%2 before %1" shows
    // "b before a".
    QStringList values;
    std::vector<Shown> shown;
};

// Keeps the parameter readable in gtest's output, which would otherwise dump the bytes of the
// struct.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class MarkdownKeyShown : public testing::TestWithParam<KeyCase> {};

// One body serves the whole table. The HTML is added to the failure messages, since the runs alone
// don't show which markup led to them.
TEST_P(MarkdownKeyShown, StylesOnlyTheKeysOwnMarkdown) {
    const QString html = MarkdownKey::richText(GetParam().key, GetParam().values);
    RecordingDocument document(html);
    EXPECT_EQ(document.shown(), GetParam().shown) << html.toStdString();
    // Keys and values in the table contain image tags and Markdown links; had one been taken as
    // markup, it would show here or in the runs.
    EXPECT_TRUE(document.requested.empty());
    EXPECT_FALSE(document.hasImage());
    // A list of allowed elements catches markup that leaves no trace in the runs, such as a link
    // or a span that changes only the colour.
    for (const QString& element : elements(html))
        EXPECT_TRUE(QStringList({"b", "code", "i", "p"}).contains(element)) << html.toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MarkdownKey, MarkdownKeyShown, testing::Values(
    KeyCase{"CodeSpan", "Run `zumbrel login` first.", {}, {{"", "Run "}, {"c", "zumbrel login"}, {"", " first."}}},
    KeyCase{"CodeSpanWithBackticks", "``a ` b``", {}, {{"c", "a ` b"}}},
    KeyCase{"CodeSpanKeepsMarkers", "`**not strong**`", {}, {{"c", "**not strong**"}}},
    KeyCase{"CodeSpanKeepsBackslash", "`C:\\*`", {}, {{"c", "C:\\*"}}},
    KeyCase{"CodeSpanTrimsOneSpace", "`  a  `", {}, {{"c", " a "}}},
    KeyCase{"Strong", "**Bold** text", {}, {{"b", "Bold"}, {"", " text"}}},
    KeyCase{"StrongUnderscores", "__Bold__ text", {}, {{"b", "Bold"}, {"", " text"}}},
    KeyCase{"Emphasis", "*one* and _two_", {}, {{"i", "one"}, {"", " and "}, {"i", "two"}}},
    KeyCase{"StrongEmphasis", "***both***", {}, {{"bi", "both"}}},
    KeyCase{"EmphasisInStrong", "**a *b* c**", {}, {{"b", "a "}, {"bi", "b"}, {"b", " c"}}},
    KeyCase{"StrongInEmphasis", "*a **b** c*", {}, {{"i", "a "}, {"bi", "b"}, {"i", " c"}}},
    KeyCase{"CodeInStrong", "**`x`**", {}, {{"bc", "x"}}},
    KeyCase{"IntrawordAsterisks", "a*b*c", {}, {{"", "a"}, {"i", "b"}, {"", "c"}}},
    KeyCase{"IntrawordUnderscores", "snake_case_name", {}, {{"", "snake_case_name"}}},
    KeyCase{"SpacedAsterisks", "2 * 3 * 4", {}, {{"", "2 * 3 * 4"}}},
    KeyCase{"UnmatchedAsterisk", "*nothing here", {}, {{"", "*nothing here"}}},
    KeyCase{"UnmatchedStrong", "**nothing here", {}, {{"", "**nothing here"}}},
    KeyCase{"UnmatchedBacktick", "a `b", {}, {{"", "a `b"}}},
    KeyCase{"BackticksOfAnotherLength", "``a`", {}, {{"", "``a`"}}},
    KeyCase{"LeftOverOpener", "**foo*", {}, {{"", "*"}, {"i", "foo"}}},
    KeyCase{"LeftOverCloser", "*foo**", {}, {{"i", "foo"}, {"", "*"}}},
    KeyCase{"RuleOfThree", "*foo**bar*", {}, {{"i", "foo**bar"}}},
    KeyCase{"StrongInsideAWord", "*foo**bar**baz*", {}, {{"i", "foo"}, {"bi", "bar"}, {"i", "baz"}}},
    KeyCase{"UnderscoreInsideEmphasis", "_foo_bar_", {}, {{"i", "foo_bar"}}},
    KeyCase{"UnderscoreAfterPunctuation", "foo-_(bar)_", {}, {{"", "foo-"}, {"i", "(bar)"}}},
    KeyCase{"CodeSpanBeforeEmphasis", "*a `*` b*", {}, {{"i", "a "}, {"ic", "*"}, {"i", " b"}}},
    KeyCase{"MarkersOfTwoKindsDontPair", "*a_ b_", {}, {{"", "*a_ b_"}}},
    KeyCase{"EscapedMarkers", "\\*not\\* \\`code\\` \\_x\\_", {}, {{"", "*not* `code` _x_"}}},
    KeyCase{"BackslashBeforeALetter", "C:\\Users", {}, {{"", "C:\\Users"}}},
    KeyCase{"HtmlIsText", "<b>x</b> <img src='/nonexistent/x.png'> &amp; \"q\" 'q'", {},
            {{"", "<b>x</b> <img src='/nonexistent/x.png'> &amp; \"q\" 'q'"}}},
    KeyCase{"LinkIsText", "[site](https://example.com) ![x](/nonexistent/x.png)", {},
            {{"", "[site](https://example.com) ![x](/nonexistent/x.png)"}}},
    KeyCase{"SpacesAndLineBreaksKept", "a  b\nc", {}, {{"", "a  b\nc"}}},
    KeyCase{"ValueIsPlain", "Signed in as %1.", {"**me** `x` _y_"}, {{"", "Signed in as **me** `x` _y_."}}},
    KeyCase{"ValueTakesItsPlacesStyle", "**%1** and `%2`", {"*a*", "b`c"}, {{"b", "*a*"}, {"", " and "}, {"c", "b`c"}}},
    KeyCase{"ValueIsNotHtml", "Open %1", {"<img src='/nonexistent/x.png'>&lt;"},
            {{"", "Open <img src='/nonexistent/x.png'>&lt;"}}},
    KeyCase{"ValuesInTheirOrder", "%2 before %1", {"a", "b"}, {{"", "b before a"}}},
    KeyCase{"ValueHoldingAPlace", "%1 and %2", {"50%2", "x"}, {{"", "50%2 and x"}}},
    KeyCase{"PlaceWithoutValue", "%1 of %3", {"a"}, {{"", "a of %3"}}},
    KeyCase{"EscapedPlace", "\\%1 is %1", {"a"}, {{"", "%1 is a"}}},
    KeyCase{"ValueLineBreaks", "%1", {"a\r\nb  c"}, {{"", "a\nb  c"}}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(MarkdownKey, EmptyKeyIsEmpty) { EXPECT_TRUE(MarkdownKey::richText(u"").isEmpty()); }

// A code span is one piece on the faint fill, its space included, so a command of two words reads
// as one; the text around it has no ground.
TEST(MarkdownKey, ACodeSpanIsOnePieceOnItsOwnGround) {
    RecordingDocument document(MarkdownKey::richText(u"Run `zumbrel add` in a terminal."));
    QString grounded;
    // Walks the first block only, which is enough for a key without a line break.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        // Text without a background has no brush. Skipping it means that `grounded` collects
        // exactly what lies on a ground.
        if (format.background().style() == Qt::NoBrush) continue;
        // The fill must equal that of both schemes, because richText is given no scheme: the same
        // HTML has to suit light and dark.
        EXPECT_EQ(format.background().color().rgba(), Theme::fill(ColorScheme::light).rgba());
        EXPECT_EQ(format.background().color().rgba(), Theme::fill(ColorScheme::dark).rgba());
        grounded += it.fragment().text();
    }
    // Comparing the joined text catches both mistakes: a space without ground would give
    // "zumbreladd", and a ground reaching too far would add the words around the command.
    EXPECT_EQ(grounded, QStringLiteral("zumbrel add"));
}

TEST(MarkdownKey, MarksTheValuesPlaces) {
    // Looks at the parsed runs before any value is put in. The emphasis around %1 stays with its
    // run, so the value can take on that style later, and the adjacent %2 and %3 remain two runs
    // with nothing between them.
    const std::vector<MarkdownKey::Run> runs = MarkdownKey::parse(u"*%1* is %2%3");
    const std::vector<MarkdownKey::Run> expected{
        {.argument = 1, .emphasis = true}, {.text = QStringLiteral(" is ")}, {.argument = 2}, {.argument = 3}};
    EXPECT_EQ(runs, expected);
}

struct ToolTipCase {
    const char* name;
    QString outside;
    // Equals `outside` except for line endings: "a\r\nb\rc" is expected as "a\nb\nc".
    QString shown;
};

void PrintTo(const ToolTipCase& c, std::ostream* out) { *out << c.name; }

class PlainTextToolTip : public testing::TestWithParam<ToolTipCase> {};

// Even a word without special characters must come out as rich text, since otherwise the tool tip
// would show its escaping literally.
TEST_P(PlainTextToolTip, ShowsOutsideTextLiterally) {
    const QString html = PlainText::toolTipText(GetParam().outside);
    // A tool tip reads a text as rich text only when it looks like it; the entities are shown
    // as they are otherwise.
    EXPECT_TRUE(Qt::mightBeRichText(html)) << html.toStdString();
    RecordingDocument document(html);
    EXPECT_EQ(document.toPlainText(), GetParam().shown) << html.toStdString();
    // Line breaks between blocks count as unstyled, so plain text over several lines is still one
    // run. A second run would mean that part of the outside text had been styled.
    EXPECT_EQ(document.shown().size(), 1u) << html.toStdString();
    EXPECT_TRUE(document.requested.empty());
    EXPECT_FALSE(document.hasImage());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(PlainText, PlainTextToolTip, testing::Values(
    ToolTipCase{"Word", "claude", "claude"},
    ToolTipCase{"Bold", "<b>x</b>", "<b>x</b>"},
    ToolTipCase{"Image", "<img src='/nonexistent/x.png'>", "<img src='/nonexistent/x.png'>"},
    ToolTipCase{"ImageUnquoted", "<img src=file:///nonexistent/x.png>", "<img src=file:///nonexistent/x.png>"},
    ToolTipCase{"Link", "<a href=\"https://example.com\">x</a>", "<a href=\"https://example.com\">x</a>"},
    ToolTipCase{"StyleSheet", "<style>p { color: red }</style>x", "<style>p { color: red }</style>x"},
    ToolTipCase{"QtTag", "<qt>x</qt>", "<qt>x</qt>"},
    ToolTipCase{"Entities", "a &amp; b &lt; &#60; &", "a &amp; b &lt; &#60; &"},
    ToolTipCase{"Quotes", "\"double\" 'single'", "\"double\" 'single'"},
    ToolTipCase{"Markdown", "**x** `y`", "**x** `y`"},
    ToolTipCase{"Spaces", "a   b", "a   b"},
    ToolTipCase{"LineBreaks", "a\nb\n\nc", "a\nb\n\nc"},
    ToolTipCase{"CarriageReturns", "a\r\nb\rc", "a\nb\nc"},
    ToolTipCase{"Unicode", "Zoë — 日本", "Zoë — 日本"}),
    [](const testing::TestParamInfo<ToolTipCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(PlainTextToolTip, EmptyStaysEmptySoThereIsNoToolTip) {
    // Both overloads are covered, for UTF-16 and for UTF-8 input. Wrapping an empty text in markup
    // would make the result non-empty, and Qt would then have something to show.
    EXPECT_TRUE(PlainText::toolTipText(QStringView()).isEmpty());
    EXPECT_TRUE(PlainText::toolTipText(std::string_view()).isEmpty());
}

// The "ë" takes two bytes in UTF-8; read as Latin-1 it would show as two characters. The tag
// around it checks that this overload escapes too.
TEST(PlainTextToolTip, ReadsUtf8) {
    RecordingDocument document(PlainText::toolTipText(std::string_view("<i>Zoë</i>")));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("<i>Zoë</i>"));
}

}  // namespace
}  // namespace zumbrel
