/*
 * Follows the status line from its JSON input to the rows it prints. Input::parse turns the text
 * into typed limits, tip() picks the window worth a warning, and rows() places that tip beside or
 * below the user's own rows. The placement rests on visibleWidth and endsUnstyled, which are
 * tested on their own with terminal text. The last tests cover the command line that installs the
 * status line and the reading of the user's own command from a settings file. The tip constants in
 * the middle are shared by the row tests, so changing the tip's wording means changing their
 * widths too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/launch/StatusLine.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;
using Rows = std::vector<std::string>;
using Input = StatusLine::Input;

// It has to stay above `near`, which is built from it: variables at this level are initialised in
// the order they are defined.
const ProfileID work("claude-work");

// Runs parsing and choosing in one go. Input that cannot be parsed reaches tip() as nullopt and
// gives no tip. The threshold is a fraction while the JSON holds percentages, so 0.9 stands for
// 90.
std::optional<StatusLine::Tip> tipFor(const std::string& json, double threshold = 0.9) {
    return StatusLine::tip(Input::parse(json), work, threshold);
}

// The count is unsigned, so a subtraction that falls below zero would ask for an enormous string.
std::string spaces(std::size_t n) {
    return std::string(n, ' ');
}

TEST(StatusLineInput, ReadsOnlyAWellTypedObject) {
    EXPECT_EQ(Input::parse("{}"), Input{});
    // An empty window is present but has no percentage, which is not the same as a missing window.
    // Members that are not read, such as cost, are ignored.
    EXPECT_EQ(Input::parse(R"({"rate_limits":{"five_hour":{}}, "session_id":"x", "cost":{"total":1}})"),
              (Input{Input::RateLimits{Input::Window{}, std::nullopt}, std::nullopt}));
    EXPECT_EQ(Input::parse(R"({"rate_limits":{"five_hour":{"used_percentage":42},"seven_day":{"used_percentage":7.5}},
                               "workspace":{"current_dir":"/w","project_dir":"/p"}})"),
              (Input{Input::RateLimits{Input::Window{42.0}, Input::Window{7.5}}, Input::Workspace{"/w"}}));
    // Null counts as absent.
    EXPECT_EQ(Input::parse(R"({"rate_limits":null,"workspace":{"current_dir":null}})"),
              (Input{std::nullopt, Input::Workspace{}}));
    // Null means absent at whichever level it stands: a null window is no window, a null
    // percentage leaves a window without a number.
    EXPECT_EQ(Input::parse(R"({"rate_limits":{"five_hour":null,"seven_day":{"used_percentage":null}}})"),
              (Input{Input::RateLimits{std::nullopt, Input::Window{}}, std::nullopt}));

    // One known member of the wrong type makes the whole input unreadable; the parser does not
    // just drop that member. Text that is cut off, empty or not an object ends the same way.
    for (const char* unreadable : {
             R"({"rate_limits":{"five_hour":{"used_percentage":"92"}}})",
             R"({"rate_limits":[]})",
             R"({"rate_limits":{"seven_day":true}})",
             R"({"workspace":{"current_dir":5}})",
             R"({"workspace":"/w"})",
             "[]",
             "42",
             "",
             "{\"rate_limits\":",
             "not json",
         })
        EXPECT_EQ(Input::parse(unreadable), std::nullopt) << unreadable;
}

TEST(StatusLineInput, RefusesInputTooLargeOrNestedTooDeeply) {
    const std::string object = R"({"rate_limits":{"five_hour":{"used_percentage":92}}})";
    const Input expected{Input::RateLimits{Input::Window{92.0}, std::nullopt}, std::nullopt};
    // Padded with spaces to exactly the limit it is read; one byte more and it is not.
    EXPECT_EQ(Input::parse(object + spaces(Input::largest - object.size())), expected);
    // The limit counts bytes of input, trailing white space included, although the object itself
    // has not changed.
    EXPECT_EQ(Input::parse(object + spaces(Input::largest - object.size() + 1)), std::nullopt);
    // Deep nesting in a member that is not read still costs the parser every level: refused.
    const auto deep = [](int levels) {
        // The outer object is one level, so levels - 1 brackets reach the wanted depth: deep(512)
        // holds 511 arrays.
        return R"({"rate_limits":{"five_hour":{"used_percentage":92}},"x":)" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    EXPECT_EQ(Input::parse(deep(512)), expected);
    EXPECT_EQ(Input::parse(deep(513)), std::nullopt);
    // The length is still allowed, so size alone does not stop this one. It must come back as
    // unreadable rather than exhaust the stack.
    EXPECT_EQ(Input::parse(std::string(Input::largest, '[')), std::nullopt);
}

TEST(StatusLineTip, FullestWindowAtOrAboveTheThreshold) {
    using Tip = StatusLine::Tip;
    // The numbers are pasted in as text, so a case can use any JSON spelling, such as 1e300.
    const auto limits = [](const std::string& five, const std::string& seven) {
        return R"({"rate_limits":{"five_hour":{"used_percentage":)" + five + R"(},"seven_day":{"used_percentage":)" +
               seven + "}}}";
    };
    // On a tie the five-hour window wins.
    EXPECT_EQ(tipFor(limits("92", "92")), (Tip{work, 92, "5-hour", false}));
    EXPECT_EQ(tipFor(limits("40", "95")), (Tip{work, 95, "weekly", false}));
    // The comparison uses the exact value: 89.5 would round to 90, but it is below the threshold
    // and gives no tip.
    EXPECT_EQ(tipFor(limits("89.5", "10")), std::nullopt);
    EXPECT_EQ(tipFor(limits("90.4", "10")), (Tip{work, 90, "5-hour", false}));
    EXPECT_EQ(tipFor(limits("90", "10")), (Tip{work, 90, "5-hour", false}));
    // The shown number is rounded, but the last member, true once a limit is reached, goes by the
    // exact value: 99.5 prints as 100 and is still false.
    EXPECT_EQ(tipFor(limits("10", "99.5")), (Tip{work, 100, "weekly", false}));
    EXPECT_EQ(tipFor(limits("100", "10")), (Tip{work, 100, "5-hour", true}));
    // Values above 100 are not capped, and the larger one still wins: 130.2 against 100 gives 130.
    EXPECT_EQ(tipFor(limits("130.2", "100")), (Tip{work, 130, "5-hour", true}));
    EXPECT_EQ(tipFor(limits("50", "10"), 0.5), (Tip{work, 50, "5-hour", false}));
    // No built-in integer type can hold 1e300 as a whole percentage, so the answer is no tip.
    EXPECT_EQ(tipFor(limits("1e300", "10")), std::nullopt);
    EXPECT_EQ(tipFor(R"({"rate_limits":{"seven_day":{"used_percentage":97}}})"), (Tip{work, 97, "weekly", false}));
    EXPECT_EQ(tipFor(R"({"rate_limits":{"five_hour":{},"seven_day":null}})"), std::nullopt);
    EXPECT_EQ(tipFor("{}"), std::nullopt);
    EXPECT_EQ(tipFor(R"({"rate_limits":{"five_hour":{"used_percentage":"99"}}})"), std::nullopt);
    // Without any input there is nothing to warn about, whatever the threshold.
    EXPECT_EQ(StatusLine::tip(std::nullopt, work, 0.9), std::nullopt);
}

// The tip of claude-work at 92 % of the five-hour window, as printed.
const std::string fullColored =
    "\x1B[2m\u25D0 claude-work \x1B[0;33m92%\x1B[0;2m 5-hour \u00B7 zumbrel claude --continue\x1B[0m";
// The short form drops the separator and the command after the window's name; the colours stay the
// same.
const std::string shortColored = "\x1B[2m\u25D0 claude-work \x1B[0;33m92%\x1B[0;2m 5-hour\x1B[0m";
const std::string fullPlain = "\u25D0 claude-work 92% 5-hour \u00B7 zumbrel claude --continue";
const std::string shortPlain = "\u25D0 claude-work 92% 5-hour";
// Columns, not bytes: the tip up to "5-hour" takes 24, the separator with its spaces 3 and the
// command 25. The circle and the middle dot take several bytes but one column each, and the colour
// sequences take none.
constexpr std::size_t fullWidth = 52;
constexpr std::size_t shortWidth = 24;
const StatusLine::Tip near{work, 92, "5-hour", false};

TEST(StatusLineRows, TipTextsWithTheirColours) {
    // With no known width the full text is printed without padding.
    EXPECT_EQ(StatusLine::rows({}, near, std::nullopt, true), Rows{fullColored});
    EXPECT_EQ(StatusLine::rows({}, near, std::nullopt, false), Rows{fullPlain});
    // A reached limit turns the percentage from yellow (33) to red (31).
    EXPECT_EQ(StatusLine::rows({}, StatusLine::Tip{ProfileID("codex-main"), 100, "weekly", true}, std::nullopt, true),
              Rows{"\x1B[2m\u25D0 codex-main \x1B[0;31m100%\x1B[0;2m weekly \u00B7 zumbrel claude --continue\x1B[0m"});
    EXPECT_EQ(StatusLine::visibleWidth(fullColored), fullWidth);
    EXPECT_EQ(StatusLine::visibleWidth(fullPlain), fullWidth);
    EXPECT_EQ(StatusLine::visibleWidth(shortColored), shortWidth);
    // A profile id is outside text: it cannot drive the terminal.
    EXPECT_EQ(StatusLine::rows({}, StatusLine::Tip{ProfileID("a\x1B]0;x\x07"), 95, "weekly", false}, std::nullopt,
                               false),
              Rows{"\u25D0 a?]0;x? 95% weekly \u00B7 zumbrel claude --continue"});
}

TEST(StatusLineRows, OwnRowsFirstThenTheTipFittedToTheWidth) {
    const Rows own = {"\x1B[1mmain\x1B[0m", "second row"};
    struct Case {
        const char* name;
        Rows own;
        std::optional<int> columns;
        Rows expected;
    };
    // This row shows as four columns, the 4 in the sums below; its bold sequences take no room.
    const std::string first = own[0];
    // Two columns stay free at the right, so 80 leaves 78. The full tip joins the first row if at
    // least three spaces fit between them: 4 + 3 + 52 + 2 = 61 columns suffice, while at 60 the
    // tip gets a row of its own after six spaces. The short form always has its own row here, even
    // at 40 columns, where ten would be free beside "main". Widths 0 and 1001 count as unknown. A
    // first row that leaves bold or a link open is not joined, as the tip would inherit it.
    const std::vector<Case> cases = {
        {"no width", own, std::nullopt, {first, own[1], fullColored}},
        {"width 0", own, 0, {first, own[1], fullColored}},
        {"width 1001", own, 1001, {first, own[1], fullColored}},
        {"joins the first row", own, 80, {first + spaces(78 - 4 - fullWidth) + fullColored, own[1]}},
        {"joins with exactly three spaces", own, 4 + 3 + fullWidth + 2, {first + spaces(3) + fullColored, own[1]}},
        {"one column short of joining", own, 4 + 3 + fullWidth + 1,
         {first, own[1], spaces(4 + 3 + fullWidth - 1 - fullWidth) + fullColored}},
        {"no own rows", {}, 60, {spaces(58 - fullWidth) + fullColored}},
        {"bold left on", {"\x1B[1mmain", "x"}, 80, {"\x1B[1mmain", "x", spaces(78 - fullWidth) + fullColored}},
        {"inside a hyperlink", {"\x1B]8;;https://x.dev\x07link"}, 80,
         {"\x1B]8;;https://x.dev\x07link", spaces(78 - fullWidth) + fullColored}},
        {"after a closed hyperlink", {"\x1B]8;;https://x.dev\x07link\x1B]8;;\x07"}, 80,
         {"\x1B]8;;https://x.dev\x07link\x1B]8;;\x07" + spaces(78 - 4 - fullWidth) + fullColored}},
        {"short text when the full one does not fit", own, 40, {first, own[1], spaces(38 - shortWidth) + shortColored}},
        {"short text exactly", own, shortWidth + 2, {first, own[1], shortColored}},
        {"nothing fits", own, shortWidth + 1, own},
        {"width 1", own, 1, own},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusLine::rows(c.own, near, c.columns, true), c.expected) << c.name;

    // No tip: the user's rows untouched, also when there are none.
    EXPECT_EQ(StatusLine::rows(own, std::nullopt, 80, true), own);
    EXPECT_EQ(StatusLine::rows({}, std::nullopt, std::nullopt, true), Rows{});
}

TEST(StatusLineRows, WideAndCombiningCharactersAreMeasuredByColumns) {
    // 日本語 takes six columns, "café" with a combining accent four: eleven with the space.
    const std::string row = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E cafe\xCC\x81";
    // The row has 16 bytes but 11 columns, so 78 - 11 - 52 leaves 15 spaces. Counting bytes would
    // leave only 10 and pull the tip to the left.
    const Rows joined = StatusLine::rows({row}, near, 80, false);
    // Stops the test here if the tip was not joined, since the lines below compare the first row
    // only.
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], row + spaces(78 - 11 - fullWidth) + fullPlain);
    EXPECT_EQ(StatusLine::visibleWidth(joined[0]), 78u);

    // Joining needs 11 + 3 + 52 = 66 columns of room.
    EXPECT_EQ(StatusLine::rows({row}, near, 68, false), (Rows{row + spaces(3) + fullPlain}));
    // One column less leaves 65, so the tip moves to its own row, with 13 spaces before it.
    EXPECT_EQ(StatusLine::rows({row}, near, 67, false), (Rows{row, spaces(65 - fullWidth) + fullPlain}));
}

TEST(StatusLineWidth, ColumnsOfTerminalText) {
    // A tab runs to the next multiple of eight: after "abc" it goes from 3 to 8, and after eight
    // characters it takes a full eight. A character is measured as a whole, so the two halves of a
    // flag take two columns together and U+FE0F widens the heart from one to two. Control
    // sequences count nothing, whether a title or link ends with BEL or with ESC and a backslash.
    // The literal with the zero-width space is split because "b" would otherwise be read as part
    // of the hex escape.
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"abc\tx", 9},
        {"\t", 8},
        {"12345678\t", 16},
        {"\xE6\x97\xA5\t", 8},                      // 日 then a tab
        {"\xE6\x97\xA5", 2},                        // CJK ideograph
        {"\xED\x95\x9C", 2},                        // Hangul syllable
        {"\xEF\xBC\xA1", 2},                        // fullwidth A
        {"\xF0\x9F\x98\x80", 2},                    // emoji
        {"\xE2\x9D\xA4\xEF\xB8\x8F", 2},            // heart with U+FE0F
        {"\xE2\x9D\xA4", 1},                        // heart as text
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},    // flag
        {"e\xCC\x81", 1},                           // combining accent is part of its character
        {"\xC3\xA9", 1},
        {"\xCC\x81", 0},                            // a lone combining mark
        {"a\xE2\x80\x8B" "b", 2},                   // zero-width space
        {"\xE2\x97\x90 \xC2\xB7", 3},
        {"\x07", 0},
        {"\x1B[31mred\x1B[0m", 3},
        {"\x1B[?25lhidden cursor", 13},
        {"\x1B]8;;https://x.dev\x07link\x1B]8;;\x1B\\", 4},
        {"\x1B]0;title\x1B\\x", 1},
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(StatusLine::visibleWidth(text), width) << text;
}

TEST(StatusLineWidth, EndsUnstyled) {
    // Two things are tracked separately, text style and hyperlink, and both must be closed.
    // Resetting the style does not end a link, and closing a link does not end bold, as the last
    // two rows show. "ESC[m" without a number is a reset like "ESC[0m". A link is closed by one
    // with an empty address, and its parameters, such as id=1, make no difference.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\x1B[1mbold", false},
        {"\x1B[1mbold\x1B[0m", true},
        {"\x1B[1mbold\x1B[m", true},
        {"\x1B[0mx\x1B[32m", false},
        {"\x1B[38;5;10mx\x1B[0m tail", true},
        {"\x1B[38:2:1:2:3mx", false},
        {"\x1B]8;;https://x.dev\x07link", false},
        {"\x1B]8;;https://x.dev\x07link\x1B]8;;\x07", true},
        {"\x1B]8;id=1;https://x.dev\x1B\\link\x1B]8;;\x1B\\", true},
        {"\x1B[1m\x1B]8;;https://x.dev\x07link\x1B]8;;\x07", false},
        {"\x1B[0m\x1B]8;;https://x.dev\x07", false},
    };
    for (const auto& [text, unstyled] : cases) EXPECT_EQ(StatusLine::endsUnstyled(text), unstyled) << text;
}

TEST(StatusLineCommand, SettingsArgumentsAndFlag) {
    // The path is quoted for the shell first and escaped for JSON second. In the third row the
    // single quotes keep the double quote and the backslash literal for the shell, and JSON then
    // puts a backslash before each. A plain path gets no quotes. The JSON is compared as text, so
    // the order of its keys matters too.
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/zumbrel/zumbrel", R"({"statusLine":{"command":"/opt/zumbrel/zumbrel statusline --profile claude-work","type":"command"}})"},
        {"/opt/My Apps/zumbrel", R"({"statusLine":{"command":"'/opt/My Apps/zumbrel' statusline --profile claude-work","type":"command"}})"},
        {R"(/tmp/a"b\c/zumbrel)", R"({"statusLine":{"command":"'/tmp/a\"b\\c/zumbrel' statusline --profile claude-work","type":"command"}})"},
    };
    for (const auto& [executable, json] : cases)
        EXPECT_EQ(StatusLine::settingsArguments(executable, work), (Rows{"--settings", json})) << executable;
    EXPECT_EQ(StatusLine::command("/opt/My Apps/zumbrel", work), "'/opt/My Apps/zumbrel' statusline --profile claude-work");

    // Both spellings count, with the value attached or as the next argument, and "--settings="
    // counts even with nothing after it. A longer option that merely starts the same does not.
    const std::pair<Rows, bool> flags[] = {
        {{"--settings=/tmp/s.json"}, true},
        {{"--continue", "--settings", "/tmp/s.json"}, true},
        {{"--settings="}, true},
        {{"--settingsfile"}, false},
        {{"-settings"}, false},
        {{}, false},
    };
    // The message needs the check for an empty list, because the last row has no first argument to
    // print.
    for (const auto& [arguments, has] : flags)
        EXPECT_EQ(StatusLine::hasSettingsFlag(arguments), has) << (arguments.empty() ? "" : arguments[0]);
}

TEST(StatusLineCommand, UserCommandFromTheSettingsFile) {
    TempDir dir;
    const auto settings = dir / "settings.json";
    // A command is returned only when the type is "command" and the command is a non-empty string.
    // One that runs zumbrel's own statusline is not taken for the user's, even with another path
    // or profile than the tests above use. Broken or oddly shaped JSON gives none instead of an
    // error.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"statusLine":{"type":"command","command":"~/bin/line.sh","padding":0},"model":"opus"})", "~/bin/line.sh"},
        {R"({"statusLine":{"type":"command","command":"/x/zumbrel statusline --profile claude-a"}})", std::nullopt},
        {R"({"statusLine":{"command":"line.sh"}})", std::nullopt},
        {R"({"statusLine":{"type":"static","command":"line.sh"}})", std::nullopt},
        {R"({"statusLine":{"type":"command","command":""}})", std::nullopt},
        {R"({"statusLine":{"type":"command","command":5}})", std::nullopt},
        {R"({"statusLine":"line.sh"})", std::nullopt},
        {R"({"model":"opus"})", std::nullopt},
        {R"(["statusLine"])", std::nullopt},
        {"{broken", std::nullopt},
    };
    for (const auto& [content, command] : cases) {
        // Each row rewrites the same file, so an answer remembered from an earlier call would fail
        // the next row.
        writeFile(settings, content);
        EXPECT_EQ(StatusLine::userCommand(dir.path()), command) << content;
    }

    // A profile folder links to the user's own settings.
    const auto profile = dir / "profile";
    fs::create_directories(profile);
    writeFile(settings, R"({"statusLine":{"type":"command","command":"line.sh"}})");
    // The link has to be followed: refusing everything but a regular file at the path itself would
    // lose the user's command in a profile folder.
    fs::create_symlink(settings, profile / "settings.json");
    EXPECT_EQ(StatusLine::userCommand(profile), "line.sh");

    // Missing, a folder or a named pipe (which must not be waited on): none.
    EXPECT_EQ(StatusLine::userCommand(dir / "missing"), std::nullopt);
    fs::create_directories(dir / "folder" / "settings.json");
    EXPECT_EQ(StatusLine::userCommand(dir / "folder"), std::nullopt);
    fs::create_directories(dir / "pipe");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test. The assertion matters as well: if the pipe could not be made, the
    // check below would pass merely because the file is missing.
    ASSERT_EQ(::mkfifo((dir / "pipe" / "settings.json").c_str(), 0600), 0);
    EXPECT_EQ(StatusLine::userCommand(dir / "pipe"), std::nullopt);
}

}  // namespace
}  // namespace zumbrel
