/*
 * Checks which shell variable names take hands back for mentioning, how those names are remembered
 * between calls in a JSON list in the state folder, and the sentence message builds for one name.
 * Each test has its own temporary home, so no names are noted at its start. Inside the first test
 * the calls build on each other: what one take stores decides what the next returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/sessions/SessionTestHome.hpp"
#include "core/sessions/ShellKeyNotes.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::SessionTestHome;
using Names = std::vector<std::string>;

TEST(ShellKeyNotes, EachVariableIsMentionedOnce) {
    SessionTestHome home;
    const ShellKeyNotes notes(home.paths());
    const auto file = home.paths().state() / "noted-shell-variables.json";

    // Asking about no names must not create the file, which the next line checks.
    EXPECT_EQ(notes.take({}), Names{});
    EXPECT_FALSE(fs::exists(file));

    EXPECT_EQ(notes.take({"OPENAI_API_KEY", "ANTHROPIC_BASE_URL"}), (Names{"OPENAI_API_KEY", "ANTHROPIC_BASE_URL"}));
    // The stored list is sorted, while the returned one above keeps the caller's order.
    EXPECT_EQ(Json::parse(readFile(file)), Json::parse(R"(["ANTHROPIC_BASE_URL", "OPENAI_API_KEY"])"));
    EXPECT_EQ(notes.take({"ANTHROPIC_BASE_URL", "OPENAI_API_KEY"}), Names{});

    // Only the new name, in the order given; a name given twice is mentioned and stored once.
    EXPECT_EQ(notes.take({"OPENAI_API_KEY", "CLAUDE_TOKEN", "AWS_X", "CLAUDE_TOKEN"}), (Names{"CLAUDE_TOKEN", "AWS_X"}));
    EXPECT_EQ(Json::parse(readFile(file)),
              Json::parse(R"(["ANTHROPIC_BASE_URL", "AWS_X", "CLAUDE_TOKEN", "OPENAI_API_KEY"])"));
}

TEST(ShellKeyNotes, UnreadableDocumentMentionsNothingAndNeverFails) {
    SessionTestHome home;
    const ShellKeyNotes notes(home.paths());
    const auto file = home.paths().state() / "noted-shell-variables.json";
    fs::create_directories(file.parent_path());
    testing::writeFile(file, R"({"not": "a list"})");
    // An object stands where a list is expected, so nothing can be noted; the name is held back
    // and the file keeps its bytes.
    EXPECT_EQ(notes.take({"OPENAI_API_KEY"}), Names{});
    EXPECT_EQ(readFile(file), R"({"not": "a list"})");
}

TEST(ShellKeyNotes, MessageEndsByWhatTheVariableIs) {
    const ProfileID profile("claude-work");
    // KEY or TOKEN in capitals anywhere in the name selects the key ending, as KEYRING shows; the
    // lower-case and mixed-case names get the shell ending.
    const std::pair<std::string, std::string> cases[] = {
        {"ANTHROPIC_API_KEY", "your key isn't changed."},
        {"CLAUDE_CODE_OAUTH_TOKEN", "your key isn't changed."},
        {"CODEX_API_KEY", "your key isn't changed."},
        {"KEYRING", "your key isn't changed."},
        {"ANTHROPIC_BASE_URL", "your shell isn't changed."},
        {"anthropic_api_key", "your shell isn't changed."},
        {"Token", "your shell isn't changed."},
    };
    for (const auto& [name, ending] : cases)
        EXPECT_EQ(ShellKeyNotes::message(name, profile),
                  name + " is set in your shell. Zumbrel sessions leave it out and use claude-work's subscription; " +
                      ending);
    // Names come from the user's environment and go to a terminal.
    EXPECT_EQ(ShellKeyNotes::message("A\x1B[2JB", ProfileID("x\ny")),
              "A?[2JB is set in your shell. Zumbrel sessions leave it out and use x?y's subscription; "
              "your shell isn't changed.");
}

}  // namespace
}  // namespace zumbrel
