/*
 * Checks the exact shell text built to start a tool, resume a conversation or sign in, and how
 * that text is joined with a folder. The strings are compared whole because one changed quote
 * would give the shell different words. LaunchCommand composes the run text and hands it, with
 * folder, label and home, to a TerminalCommand, which puts the cd in front. For copying,
 * TerminalCommand drops a folder that can't be pasted and explains that in a note.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/launch/LaunchCommand.hpp"
#include "core/launch/TerminalCommand.hpp"

namespace zumbrel {
namespace {

const std::string dot = " \xC2\xB7 ";  // space, middle dot, space

// With the defaults this is a plain claude launch without folder or home prefix; a test sets the
// folder itself when it needs one.
LaunchCommand launch(std::optional<std::string> profile, std::vector<std::string> arguments = {},
                     std::optional<std::string> home = std::nullopt, Provider provider = Provider::claude,
                     std::string executable = "zumbrel") {
    LaunchCommand command;
    command.executable = std::move(executable);
    command.provider = provider;
    if (profile) command.profile = ProfileID(*profile);
    command.arguments = std::move(arguments);
    command.home = std::move(home);
    return command;
}

TEST(LaunchCommandRun, ComposesQuotedWordsWithTheHomePrefixOnlyForAnotherHome) {
    // Words are quoted when the shell would change them: /srv/z stays bare and /tmp/my home is
    // quoted. A lone ~ is quoted so that it isn't expanded, and an empty argument becomes '' so
    // that it isn't lost. In the row with two "--" words, the first is the separator and the
    // second is the caller's own argument.
    const std::pair<LaunchCommand, std::string> cases[] = {
        {launch("claude-work"), "zumbrel claude --profile claude-work"},
        {launch("claude-work", {}, "/tmp/my home"), "ZUMBREL_HOME='/tmp/my home' zumbrel claude --profile claude-work"},
        {launch("claude-work", {}, "/srv/z"), "ZUMBREL_HOME=/srv/z zumbrel claude --profile claude-work"},
        {launch(std::nullopt, {}, std::nullopt, Provider::codex), "zumbrel codex"},
        {launch("agy-main", {}, std::nullopt, Provider::antigravity), "zumbrel agy --profile agy-main"},
        // One "--" between the profile and the arguments, whatever the first argument looks like.
        {launch("claude-work", {"--", "it's", "~", ""}),
         "zumbrel claude --profile claude-work -- -- 'it'\\''s' '~' ''"},
        {launch(std::nullopt, {"--model", "x"}), "zumbrel claude -- --model x"},
        {launch("claude-work", {}, std::nullopt, Provider::claude, "/Applications/My App/zumbrel"),
         "'/Applications/My App/zumbrel' claude --profile claude-work"},
    };
    for (const auto& [command, text] : cases) EXPECT_EQ(command.run(), text);
}

TEST(LaunchCommandLabel, CommandNameAndProfileOrAuto) {
    EXPECT_EQ(launch("claude-work").label(), "claude" + dot + "claude-work");
    // Without a profile the label ends in auto, and the tool appears under its command name, agy.
    EXPECT_EQ(launch(std::nullopt, {}, std::nullopt, Provider::antigravity).label(), "agy" + dot + "auto");
}

TEST(LaunchCommandRendered, ChangesIntoTheQuotedFolderInFull) {
    auto command = launch("claude-work", {}, "/h o");
    // Without a folder there is no cd, so both texts are the same.
    EXPECT_EQ(command.rendered(), command.run());
    command.directory = "~/it's here";
    // The quote in the folder's name closes the string, is escaped, and opens it again. The ~
    // stays inside the quotes, so the shell takes it literally. Joining with && keeps the tool
    // from starting when cd fails.
    EXPECT_EQ(command.rendered(), "cd '~/it'\\''s here' && ZUMBREL_HOME='/h o' zumbrel claude --profile claude-work");
    // The home is already part of the run text and is carried again as a field, which lets it be
    // checked without parsing that text.
    EXPECT_EQ(command.terminal(), (TerminalCommand{"~/it's here", command.run(), command.label(), "/h o"}));
    EXPECT_EQ(command.terminal().rendered(), command.rendered());
}

// How the conversation id is passed depends on the tool: claude gets --resume and the id, codex
// gets the word resume and the id, and agy gets no arguments, so its id is dropped.
TEST(LaunchCommandRelaunch, ResumesEachToolsConversationInTheFolder) {
    const auto claude = LaunchCommand::relaunch("zumbrel", Provider::claude, ProfileID("claude-work"), "/p", "S-1",
                                                std::nullopt);
    EXPECT_EQ(claude, (LaunchCommand{"zumbrel", Provider::claude, ProfileID("claude-work"), "/p",
                                     {"--resume", "S-1"}, std::nullopt}));
    EXPECT_EQ(claude.run(), "zumbrel claude --profile claude-work -- --resume S-1");

    const auto codex = LaunchCommand::relaunch("zumbrel", Provider::codex, ProfileID("codex-a"), "/p", "abc", "/z");
    EXPECT_EQ(codex.run(), "ZUMBREL_HOME=/z zumbrel codex --profile codex-a -- resume abc");
    // The folder is kept apart from the run text and shows up once the command is rendered.
    EXPECT_EQ(codex.directory, "/p");

    const auto agy = LaunchCommand::relaunch("zumbrel", Provider::antigravity, ProfileID("agy-main"), "/p q", "x",
                                             std::nullopt);
    EXPECT_TRUE(agy.arguments.empty());
    EXPECT_EQ(agy.rendered(), "cd '/p q' && zumbrel agy --profile agy-main");
}

TEST(LaunchCommandLogin, SignInCommandsWithAndWithoutAttempt) {
    const ProfileID id("codex-work");
    EXPECT_EQ(LaunchCommand::login("zumbrel", id, std::nullopt, std::nullopt),
              "zumbrel profile login codex-work --terminal");
    // The home assignment has to come before the executable, and each is quoted on its own: the
    // path with a space is, the plain home isn't. The attempt goes last.
    EXPECT_EQ(LaunchCommand::login("/opt/z b/zumbrel", id, "A-7", "/home/x/.z"),
              "ZUMBREL_HOME=/home/x/.z '/opt/z b/zumbrel' profile login codex-work --terminal --attempt A-7");

    const auto terminal = LaunchCommand::loginTerminal("zumbrel", id, std::nullopt, "/tmp/h h");
    EXPECT_EQ(terminal, (TerminalCommand{std::nullopt,
                                         "ZUMBREL_HOME='/tmp/h h' zumbrel profile login codex-work --terminal",
                                         "log in" + dot + "codex-work", "/tmp/h h"}));
    // Signing in needs no folder, so rendering adds nothing.
    EXPECT_EQ(terminal.rendered(), terminal.run);
    EXPECT_EQ(LaunchCommand::loginTerminal("zumbrel", id, "0123456789abcdef", std::nullopt).run,
              "zumbrel profile login codex-work --terminal --attempt 0123456789abcdef");
}

TEST(TerminalCommandSafety, UnsafeFolderOrHomeIsReportedAndLeftOutOfTheCopy) {
    struct Case {
        std::optional<std::string> directory;
        std::optional<std::string> home;
        bool unsafe;
        bool homeUnsafe;
        std::string copyable;
        std::optional<std::string> note;
    };
    const std::string run = "zumbrel claude";
    // A backslash or a control character makes a path unsafe. An unsafe folder loses its cd and
    // gets a note in which each control character is shown as ?, so /a, tab, b reads /a?b, while a
    // backslash is shown unchanged. An unsafe home is reported through its own flag and changes
    // neither the copied text nor the note.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false, run, std::nullopt},
        {"/p", std::nullopt, false, false, "cd /p && " + run, std::nullopt},
        // Quotes, spaces, semicolons and emoji are quoted, not refused.
        {"/a \"b\"; it's \xF0\x9F\x98\x80", std::nullopt, false, false,
         "cd '/a \"b\"; it'\\''s \xF0\x9F\x98\x80' && " + run, std::nullopt},
        {"/a\\b", std::nullopt, true, false, run,
         "The folder's name can't be pasted safely, so the command has no cd: go to /a\\b first."},
        {"/a\tb", std::nullopt, true, false, run,
         "The folder's name can't be pasted safely, so the command has no cd: go to /a?b first."},
        {"/x\x1b[31m", std::nullopt, true, false, run,
         "The folder's name can't be pasted safely, so the command has no cd: go to /x?[31m first."},
        {"/p", "/h\nx", false, true, "cd /p && " + run, std::nullopt},
        {std::nullopt, "/h\\x", false, true, run, std::nullopt},
    };
    for (const auto& c : cases) {
        const TerminalCommand command{c.directory, run, "l", c.home};
        SCOPED_TRACE(c.directory.value_or("(none)"));
        EXPECT_EQ(command.isUnsafe(), c.unsafe);
        EXPECT_EQ(command.homeIsUnsafe(), c.homeUnsafe);
        EXPECT_EQ(command.copyable(), c.copyable);
        EXPECT_EQ(command.copyNote(), c.note);
    }
}

}  // namespace
}  // namespace zumbrel
