/*
 * Checks the values a launch is built from: the launcher kinds and their names, the terminal each
 * preference opens, the error sentences, the environment handed to a launcher, and the text drawn
 * from a finished herdr run. The tests feed tables of input to functions and compare what comes
 * back, so a new rule usually means a new row. SystemWords(true) asks for the macOS answer and
 * SystemWords(false) for that of other systems, which lets both be checked on either one. Only the
 * sentence naming the system's own terminal follows the machine the test runs on, through
 * onThisSystem.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/launch/LaunchTestSupport.hpp"
#include "core/launch/HerdrLauncher.hpp"
#include "core/launch/LaunchError.hpp"
#include "core/launch/LauncherEnvironment.hpp"
#include "core/launch/LauncherKind.hpp"
#include "support/SystemText.hpp"

namespace zumbrel {
namespace {

using testing::resultOf;

TEST(LauncherKind, RawValuesDisplayNamesAndOrder) {
    // The arrays are compared element by element, so reordering the kinds fails here just as
    // adding or dropping one does.
    EXPECT_EQ(launcher_kind::allCases, (std::array<LauncherKind, 4>{LauncherKind::herdr, LauncherKind::ghostty,
                                                                     LauncherKind::iterm, LauncherKind::terminal}));
    // The system's own terminal is named as its users know it; the others have one name everywhere.
    const std::tuple<LauncherKind, std::string, std::string, std::string> cases[] = {
        {LauncherKind::herdr, "herdr", "herdr", "herdr"},
        {LauncherKind::ghostty, "ghostty", "Ghostty", "Ghostty"},
        {LauncherKind::iterm, "iterm", "iTerm", "iTerm"},
        {LauncherKind::terminal, "terminal", "Terminal", "System Terminal"},
    };
    // Every kind must survive the trip to its raw value and back, both directly and as a JSON
    // string. The raw value stays the same on both systems; only the display name may differ.
    for (const auto& [kind, raw, onMacOS, elsewhere] : cases) {
        EXPECT_EQ(launcher_kind::rawValue(kind), raw);
        EXPECT_EQ(launcher_kind::displayName(kind, SystemWords(true)), onMacOS);
        EXPECT_EQ(launcher_kind::displayName(kind, SystemWords(false)), elsewhere);
        EXPECT_EQ(launcher_kind::fromRawValue(raw), kind);
        EXPECT_EQ(json::encode(kind), Json(raw));
        EXPECT_EQ(json::decode<LauncherKind>(Json(raw)), kind);
    }
    // Matching is case-sensitive: "Terminal" is a display name, while the raw value is "terminal".
    EXPECT_EQ(launcher_kind::fromRawValue("Terminal"), std::nullopt);
    // An unknown launcher is a decoding error, whereas an unknown TerminalPreference decodes to
    // automatic.
    EXPECT_THROW(json::decode<LauncherKind>(Json("wezterm")), json::DecodeError);
}

// What each system offers, and where each preference opens there: iTerm, a choice that can only
// have been made on macOS, opens the system's own terminal elsewhere.
TEST(TerminalPreferenceLauncher, MapsEachPreferenceToItsTerminal) {
    using P = TerminalPreference;
    using K = LauncherKind;
    // Leaving iTerm out elsewhere must not disturb the order of the remaining kinds.
    EXPECT_EQ(launcher_kind::offered(SystemWords(true)), (std::vector<K>{K::herdr, K::ghostty, K::iterm, K::terminal}));
    EXPECT_EQ(launcher_kind::offered(SystemWords(false)), (std::vector<K>{K::herdr, K::ghostty, K::terminal}));
    struct Case {
        // The herdr flag is the second argument of launcher(). An expected nullopt means that the
        // preference opens no terminal.
        P preference;
        bool herdr;
        std::optional<K> onMacOS, elsewhere;
    };
    // Only automatic reacts to the herdr flag in these rows: it gives the system's terminal when
    // false and herdr when true. An explicit choice holds either way, as the two iterm rows and
    // the two copy rows show.
    const Case cases[] = {
        {P::automatic, false, K::terminal, K::terminal},
        {P::automatic, true, K::herdr, K::herdr},
        {P::herdr, false, K::herdr, K::herdr},
        {P::ghostty, false, K::ghostty, K::ghostty},
        {P::iterm, false, K::iterm, K::terminal},
        {P::iterm, true, K::iterm, K::terminal},
        {P::terminal, true, K::terminal, K::terminal},
        {P::copy, false, std::nullopt, std::nullopt},
        {P::copy, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // All rows share the same assertions, so the trace is what tells a failing row from the
        // others.
        SCOPED_TRACE(::testing::Message() << terminal_preference::rawValue(c.preference) << " herdr=" << c.herdr);
        EXPECT_EQ(terminal_preference::launcher(c.preference, c.herdr, SystemWords(true)), c.onMacOS);
        EXPECT_EQ(terminal_preference::launcher(c.preference, c.herdr, SystemWords(false)), c.elsewhere);
        // The preference a system shows as chosen is the one whose terminal opens.
        const P shown = terminal_preference::effective(c.preference, SystemWords(false));
        // For iterm, effective() has to yield a preference that leads to the system's terminal;
        // for copy it has to yield one that still opens nothing.
        EXPECT_EQ(terminal_preference::launcher(shown, c.herdr, SystemWords(false)), c.elsewhere);
    }
    EXPECT_EQ(terminal_preference::fromRawValue("wezterm"), std::nullopt);
    EXPECT_EQ(terminal_preference::fromRawValue("Terminal"), std::nullopt);
    // fromRawValue reports the unknown word as nullopt, but decoding the same word from JSON falls
    // back to automatic, so it does not throw.
    EXPECT_EQ(json::decode<TerminalPreference>(Json("wezterm")), TerminalPreference::automatic);
}

TEST(LaunchError, SentencesAndEquality) {
    // The sentences are compared byte for byte. The bytes E2 86 92 are the UTF-8 form of the arrow
    // U+2192.
    const std::pair<LaunchError, std::string> cases[] = {
        {LaunchError::notInstalled(LauncherKind::herdr), "herdr isn't installed."},
        {LaunchError::notInstalled(LauncherKind::iterm), "iTerm isn't installed."},
        {LaunchError::notRunning(LauncherKind::herdr), "herdr isn't running. Open it, then try again."},
        {LaunchError::permissionDenied(LauncherKind::iterm),
         "Zumbrel isn't allowed to control iTerm. Allow it in System Settings \xE2\x86\x92 Privacy & Security "
         "\xE2\x86\x92 Automation."},
        {LaunchError::notInstalled(LauncherKind::terminal),
         testing::onThisSystem("Terminal", "System Terminal") + " isn't installed."},
        {LaunchError::failed(LauncherKind::ghostty, "exit 1"), "Ghostty didn't open the session: exit 1"},
        {LaunchError::unsafeFolder(), "This folder's name has a character that can't be passed to a terminal safely."},
    };
    for (const auto& [error, sentence] : cases) EXPECT_EQ(std::string(error.what()), sentence);

    // Equality covers the kind of error, the launcher and the detail. The next three lines change
    // one of these at a time, and each change alone must make the errors unequal.
    EXPECT_EQ(LaunchError::failed(LauncherKind::herdr, "x"), LaunchError::failed(LauncherKind::herdr, "x"));
    EXPECT_FALSE(LaunchError::failed(LauncherKind::herdr, "x") == LaunchError::failed(LauncherKind::herdr, "y"));
    EXPECT_FALSE(LaunchError::failed(LauncherKind::herdr, "x") == LaunchError::failed(LauncherKind::ghostty, "x"));
    EXPECT_FALSE(LaunchError::notInstalled(LauncherKind::herdr) == LaunchError::notRunning(LauncherKind::herdr));
    EXPECT_EQ(LaunchError::failed(LauncherKind::iterm, "d").detail(), "d");
    // This error is about the folder, so it carries no launcher.
    EXPECT_EQ(LaunchError::unsafeFolder().launcher(), std::nullopt);
}

TEST(LauncherEnvironment, FourFixedEntriesPlusOnlyTheLocaleAndDisplayVariablesThatAreSet) {
    const std::map<std::string, std::string> base{
        {"HOME", "/home/ann"}, {"USER", "ann"}, {"TERM", "dumb"}, {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}};
    EXPECT_EQ(LauncherEnvironment::base("/home/ann", "ann"), base);

    // HOME and PATH are set here to other values that must not replace the fixed ones, and the API
    // key must not get through at all. LC_ALL holds quotes and shell syntax, yet is expected
    // unchanged. The empty WAYLAND_DISPLAY and LC_TIME are expected to be left out rather than
    // passed on as empty.
    const std::map<std::string, std::string> app{
        {"DISPLAY", ":3"},  {"XDG_RUNTIME_DIR", "/run/user/1"}, {"WAYLAND_DISPLAY", ""},
        {"HOME", "/elsewhere"}, {"ANTHROPIC_API_KEY", "secret"}, {"PATH", "/opt/bin"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus"},
        // The locale: taken as it is, whatever it holds; an empty one says nothing.
        {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:en"}, {"LC_ALL", "x'; rm -rf ~; '"}, {"LC_MESSAGES", "C"},
        {"LC_TIME", ""},
        // Names that only look like it.
        {"LC_", "x"}, {"LC_all", "x"}, {"LANGS", "x"}, {"XLC_ALL", "x"}, {"LC_ALL ", "x"}, {"BLANG", "x"}};
    // The expected maps grow from one another: base, then the locale, then the display variables.
    // Comparing whole maps also catches an entry that should not be there.
    auto localized = base;
    localized["LANG"] = "de_DE.UTF-8";
    localized["LANGUAGE"] = "de:en";
    localized["LC_ALL"] = "x'; rm -rf ~; '";
    localized["LC_MESSAGES"] = "C";
    // The app has DISPLAY set, but localized() must leave it out; only graphical() adds it.
    EXPECT_EQ(LauncherEnvironment::localized("/home/ann", "ann", app), localized);
    auto graphical = localized;
    graphical["DISPLAY"] = ":3";
    graphical["XDG_RUNTIME_DIR"] = "/run/user/1";
    graphical["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/run/user/1/bus";
    EXPECT_EQ(LauncherEnvironment::graphical("/home/ann", "ann", app), graphical);

    // One non-empty display variable is enough: DISPLAY is ":3" here although WAYLAND_DISPLAY is
    // empty.
    EXPECT_TRUE(LauncherEnvironment::hasDisplay(app));
    EXPECT_TRUE(LauncherEnvironment::hasDisplay({{"WAYLAND_DISPLAY", "wayland-0"}}));
    // An empty DISPLAY counts as unset, and a runtime directory alone does not make a display.
    EXPECT_FALSE(LauncherEnvironment::hasDisplay({{"DISPLAY", ""}, {"XDG_RUNTIME_DIR", "/run/user/1"}}));
}

TEST(HerdrLauncherMessage, TimeOutThenTrimmedErrorOrOutputThenExitStatus) {
    const std::string errors300(300, 'e');
    // 250 characters of e + combining acute accent: two scalars, one character each.
    std::string accented;
    // Each round adds three bytes, so the text has 750 bytes and 500 scalars. The cut must fall
    // after 200 characters, which is 600 bytes; counting bytes or scalars would keep less.
    for (int i = 0; i < 250; ++i) accented += "e\xCC\x81";
    std::string accented200;
    for (int i = 0; i < 200; ++i) accented200 += "e\xCC\x81";

    // The arguments of resultOf are exit status, output, error text and, in the first row, the
    // time-out flag, which wins over all the others. The source is picked before trimming, so a
    // blank error stream never falls back to the output. The last row's output is an em space
    // (U+2003) and a line break: trimming has to know Unicode white space, and with nothing left
    // even status 0 is reported.
    const std::pair<ProcessResult, std::string> cases[] = {
        {resultOf(137, "printed", "complained", true), "it didn't answer in time"},
        {resultOf(1, "", "  syntax error: bad thing\n"), "syntax error: bad thing"},
        {resultOf(1, "the output\r\n", ""), "the output"},
        {resultOf(1, "ignored output", "the error"), "the error"},
        {resultOf(1, "", errors300), std::string(200, 'e')},
        {resultOf(1, "", accented), accented200},
        {resultOf(2, "", ""), "exit 2"},
        // White space on the error stream is chosen over the output, and trims to nothing.
        {resultOf(3, "has output", " \n\t"), "exit 3"},
        {resultOf(0, "\xE2\x80\x83\n", ""), "exit 0"},
    };
    for (const auto& [result, detail] : cases) EXPECT_EQ(HerdrLauncher::message(result), detail);
}

}  // namespace
}  // namespace zumbrel
