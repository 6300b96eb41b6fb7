/*
 * Checks how a Redactor built from homes, private names and private paths rewrites text: homes
 * become ~, credentials become [redacted], and mail addresses, ids, folders and project names
 * become fixed placeholders. text() covers homes and the fixed rules, freeText() also replaces
 * user folders and private names, and json() treats string values as text() does. Table-driven
 * tests pass rows of input and expected output to expectAll with a lambda for the call under test.
 * The default-homes test changes HOME, which the whole process shares.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/platform/RealUser.hpp"
#include "core/platform/Unicode.hpp"
#include "core/support/Redactor.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// A mismatch prints its input and the loop goes on, so one run shows all failing rows of a table.
// Taking a callback lets instance methods and the static dashedForm share the loop.
void expectAll(const Cases& cases, const std::function<std::string(const std::string&)>& redact) {
    for (const auto& [input, expected] : cases) EXPECT_EQ(redact(input), expected) << input;
}

TEST(Redactor, KeepsLongEnoughEntriesOnceLongestFirst) {
    const Redactor redactor({"/", "//", "a/", "/Users/ann/", "/Users/ann", "/Users/ann/work"},
                            {"api", "webapp", "webapp", "Zumbrel",
                             "ca\xC3\xA9",      // three characters in four bytes: too short
                             "cafe\xCC\x81s"},  // five characters, one with a combining accent
                            {"x", "~/code/app", "/Users/ann/code/app", "~/code/app"});
    // /Users/ann/ loses its slash and folds into /Users/ann, while a/ shrinks to one character and
    // is dropped like the bare slashes. The longer home must stand first, or /Users/ann would
    // match inside /Users/ann/work and leave ~/work.
    EXPECT_EQ(redactor.homes(), (std::vector<std::string>{"/Users/ann/work", "/Users/ann"}));
    // Both the minimum length and the order count characters, not bytes: the last term has seven
    // bytes against webapp's six, yet its five characters put it behind webapp.
    EXPECT_EQ(redactor.privateTerms(), (std::vector<std::string>{"Zumbrel", "webapp", "cafe\xCC\x81s"}));
    // The full and the tilde spelling of a folder remain separate entries; only the exact repeat
    // is folded.
    EXPECT_EQ(redactor.privatePaths(), (std::vector<std::string>{"/Users/ann/code/app", "~/code/app"}));
}

// A home counts only where the name really ends. Quotes, brackets, separators and closing
// punctuation end it, but a dot does so only when no name goes on behind it: "/Users/ann." gives
// "~.", while /Users/ann.bak is a different folder and stays.
TEST(Redactor, ReplacesHomesOnlyAtAPathBoundary) {
    const Redactor redactor({"/Users/ann", "/home/ann", "/Users/ann/work"}, {}, {});
    expectAll(
        {
            {"/Users/ann", "~"},
            {"open /Users/ann/notes.txt now", "open ~/notes.txt now"},
            {"/Users/ann/work/x and /Users/ann/y", "~/x and ~/y"},  // the longer home first
            {"'/Users/ann' \"/home/ann\" `/home/ann`", "'~' \"~\" `~`"},
            {"(/Users/ann) [/home/ann] {/home/ann}", "(~) [~] {~}"},
            {"PATH=/Users/ann:/home/ann,/bin;", "PATH=~:~,/bin;"},
            {"Your home is /Users/ann.", "Your home is ~."},
            {"Is it /home/ann?!", "Is it ~?!"},
            {"/Users/ann's files", "~'s files"},
            {"\xE2\x80\x9C/Users/ann\xE2\x80\x9D", "\xE2\x80\x9C~\xE2\x80\x9D"},  // curly quotes
            {"line /home/ann\nnext", "line ~\nnext"},
            // Another user's folder, or a longer name, stays.
            {"/Users/anna/notes", "/Users/anna/notes"},
            {"/Users/ann-backup/x", "/Users/ann-backup/x"},
            {"/Users/ann_old /Users/ann.bak /home/ann2", "/Users/ann_old /Users/ann.bak /home/ann2"},
            {"/Users/ann.d/x", "/Users/ann.d/x"},
            {"/home/ann\xCC\x81", "/home/ann\xCC\x81"},  // a combining accent joins the name
            {"/home/ann\xC3\xA9/x", "/home/ann\xC3\xA9/x"},  // a letter beyond ASCII
            {"/Users/annX /Users/anna", "/Users/annX /Users/anna"},
        },
        [&](const std::string& s) { return redactor.text(s); });
}

TEST(Redactor, ReplacesTheDashedFormOfHomes) {
    // The second home has the dashed form -home-j-doe-x: its dot and underscore turn into dashes
    // just as the slashes do.
    const Redactor redactor({"/Users/ann", "/home/j.doe_x"}, {}, {});
    // Here a following dash does end the home, since it may stand for a slash: -Users-ann-code-app
    // gives ~-code-app. That differs from the slashed form, where /Users/ann-backup is left alone.
    // A letter or underscore right before the leading dash rules the match out.
    expectAll(
        {
            {"/Users/ann/.claude/projects/-Users-ann-code-app/s.jsonl",
             "~/.claude/projects/~-code-app/s.jsonl"},
            {"-Users-ann", "~"},
            {"folder -home-j-doe-x-app", "folder ~-app"},
            {"'-Users-ann/x'", "'~/x'"},
            // Glued to a longer name on either side: not a home.
            {"ssh-Users-ann", "ssh-Users-ann"},
            {"-Users-anna-code", "-Users-anna-code"},
            {"x_-Users-ann", "x_-Users-ann"},
        },
        [&](const std::string& s) { return redactor.text(s); });
}

// Each UTF-16 unit that is not an ASCII letter or digit gives one dash, whatever its length in
// UTF-8. The two-byte letter in the third row yields one dash, and the four-byte emoji yields two,
// so /a/ plus emoji ends in three.
TEST(Redactor, DashedFormFollowsClaudeCode) {
    expectAll(
        {
            {"/Users/ann/code/app", "-Users-ann-code-app"},
            {"/home/j.doe/my_app", "-home-j-doe-my-app"},
            {"/Users/zo\xC3\xAB", "-Users-zo-"},
            {"/a/\xF0\x9F\x98\x80", "-a---"},  // outside the BMP: two UTF-16 code units
        },
        [](const std::string& s) { return Redactor::dashedForm(s); });
}

TEST(Redactor, SingleCharacterHomesNeverReplaceSlashes) {
    // Both entries shrink to nothing usable. Had a lone slash been kept as a home, it could match
    // the separators of unrelated paths.
    const Redactor redactor({"/", "//"}, {}, {});
    EXPECT_TRUE(redactor.homes().empty());
    EXPECT_EQ(redactor.text("/a/b/c"), "/a/b/c");
}

TEST(Redactor, AppliesTheFixedRulesInOrder) {
    // With all three lists empty, only the rules that need no configuration can change the text.
    const Redactor redactor({}, {}, {});
    const std::string hex40 = "0123456789abcdef0123456789abcdef01234567";
    const std::string letters40(40, 'q');
    // Rows in pairs pin the minimum lengths: eight characters after sk- are replaced and seven are
    // not, sixteen after the ghp_ kind and not fifteen. Forty hex digits count as a secret, but
    // forty times q does not, so length alone is not enough. The placeholder address maps to
    // itself, which keeps repeated redaction stable.
    expectAll(
        {
            // Eleven characters are too short for the credential cleaner; the bearer rule takes
            // them and writes the word back with a capital B.
            {"Authorization: bearer abcdefghijk", "Authorization: Bearer [redacted]"},
            {"BEARER a.b", "Bearer [redacted]"},
            {"key sk-abcdefg", "key sk-abcdefg"},
            {"key sk-abcdefgh", "key [redacted]"},
            {"pk-1234_678 rk-ABCDEFGH", "[redacted] [redacted]"},
            {"ghp_0123456789abcdef", "[redacted]"},
            {"gho_0123456789abcde", "gho_0123456789abcde"},  // 15 characters
            {"github_pat_0123456789_bcdef", "[redacted]"},
            {"xoxb-12345678", "[redacted]"},
            {"xoxq-12345678", "xoxq-12345678"},
            {"jwt eyJhbGciOiJ.eyJzdWIiOi end", "jwt [redacted] end"},
            {"mail ann.lee+x@mail.example.org now", "mail user@example.com now"},
            {"user@example.com", "user@example.com"},
            {"id 123e4567-E89B-12d3-a456-426614174000.", "id <id>."},
            {"user-abcd1234 and user-abc", "user-<id> and user-abc"},
            {"commit " + hex40, "commit [redacted]"},
            {"word " + letters40, "word " + letters40},
        },
        [&](const std::string& s) { return redactor.text(s); });
}

TEST(Redactor, CleansCredentialsFirstAndCutsTheText) {
    // At twelve characters the value is long enough for the credential cleaner, which runs before
    // the bearer rule; one character less and the word Bearer would remain.
    const Redactor redactor({"/Users/ann"}, {}, {});
    // The cleaner removes a long bearer value together with the word.
    EXPECT_EQ(redactor.text("Authorization: bearer abcdefghijkl"), "Authorization: [redacted]");
    // The cut comes first: of 4,000 characters the ten of the home become one.
    const std::string redacted = redactor.text("/Users/ann/" + std::string(5000, 'x'));
    EXPECT_EQ(redacted.substr(0, 3), "~/x");
    // The cut keeps 10 characters of home, the slash and 3,989 x; the home then shrinks to one,
    // giving 1 + 1 + 3,989 = 3,991. Cutting after the replacement would give 4,000 instead.
    EXPECT_EQ(unicode::graphemeCount(redacted), 3991u);
}

TEST(Redactor, FreeTextRedactsPathsAndProjectNames) {
    // The second name holds regex metacharacters and must match literally. Read as a pattern,
    // a+b(c) would look for abc and miss its own plus sign and parentheses.
    const Redactor redactor({"/Users/ann"}, {"webapp", "a+b(c)", "api"},
                            {"/Users/ann/code/webapp", "~/code/webapp"});
    // A listed private path is replaced by itself and keeps what follows, so its src subfolder
    // gives <path>/src. An unlisted user folder is swallowed to the end of the path, as with
    // /Users/bob/secret.txt. Exempt tool folders need the whole folder name: .claudette is not
    // .claude. For project names a dash or underscore belongs to the word, which is why webapp-2
    // stays.
    expectAll(
        {
            // Zumbrel's and the tools' own folders stay.
            {"~/.claude", "~/.claude"},
            {"read ~/.claude/settings.json: no", "read ~/.claude/settings.json: no"},
            {"/Users/ann/.codex/auth.json", "~/.codex/auth.json"},
            {"~/.claudette/x", "<path>"},
            // User folders on macOS and on this platform.
            {"open /Users/bob/secret.txt", "open <path>"},
            {"in (~/code/other)", "in (<path>)"},
            {"[/Volumes/Disk/x]", "[<path>]"},
            {"/home/bob/x /root/.ssh/id", "<path> <path>"},
            {"/media/usb/x, /mnt/data/y; /run/media/ann/disk", "<path>, <path>; <path>"},
            // Other folders stay.
            {"/usr/local/bin/claude /homework/x /tmp/a ~ ~/", "/usr/local/bin/claude /homework/x /tmp/a ~ ~/"},
            // Private paths, also as Claude Code's folder names.
            {"/Users/ann/code/webapp/src", "<path>/src"},
            {"~/.claude/projects/-Users-ann-code-webapp/s.jsonl", "~/.claude/projects/<path>/s.jsonl"},
            // Project names, whole words only and case-sensitive; three letters are too short.
            {"built webapp.", "built <project>."},
            {"(webapp) webapp-2 my_webapp Webapp", "(<project>) webapp-2 my_webapp Webapp"},
            {"a+b(c) a+bbc", "<project> a+bbc"},
            {"the api", "the api"},
        },
        [&](const std::string& s) { return redactor.freeText(s); });
}

TEST(Redactor, FreeTextCatchesPrivatePathsKnownOnlyUnderTheHome) {
    // Only the tilde spelling is listed, yet it has to cover the full path and the dashed folder
    // name too. The surviving /x and /y show that the private path matched, not the broader
    // user-folder rule.
    const Redactor redactor({"/Users/ann"}, {}, {"~/code/webapp"});
    EXPECT_EQ(redactor.freeText("at /Users/ann/code/webapp/x"), "at <path>/x");
    EXPECT_EQ(redactor.freeText("/x/-Users-ann-code-webapp/y"), "/x/<path>/y");
}

TEST(Redactor, FreeTextWithEmptyListsStillRewritesUserPaths) {
    // The user-folder rule and its exemption for the tools' own folders depend on neither a known
    // home nor a private path.
    const Redactor redactor({}, {}, {});
    EXPECT_EQ(redactor.freeText("~/notes /Users/x/y /Volumes/z/w ~/.zumbrel/config.json"),
              "<path> <path> <path> ~/.zumbrel/config.json");
}

TEST(Redactor, JsonRedactsEveryStringAtAnyDepth) {
    const Redactor redactor({"/Users/ann"}, {}, {});
    const Json input = Json::parse(R"({
        "ann@corp.io": "/Users/ann/x",
        "list": ["a@b.cd", 3, true, null, {"deep": ["/Users/ann"]}],
        "count": 2.5, "flag": false, "none": null
    })");
    const Json expected = Json::parse(R"({
        "ann@corp.io": "~/x",
        "list": ["user@example.com", 3, true, null, {"deep": ["~"]}],
        "count": 2.5, "flag": false, "none": null
    })");
    // Keys are left as they are, even one that looks like a mail address, so the structure stays
    // addressable; numbers, booleans and nulls pass through unchanged. The value ~/x shows the
    // rules of text(), as freeText() would have made it <path>.
    EXPECT_EQ(redactor.json(input), expected);
}

TEST(Redactor, DefaultHomesAreTheRealAndTheProcessHome) {
    testing::TempDir real;
    testing::TempDir process;
    const RealUser user{real.path(), "/bin/sh", "tester"};
    {
        testing::EnvVar home("HOME", process.path().string());
        // The real home comes first and HOME second, before any sorting by length, which is the
        // constructor's work.
        EXPECT_EQ(Redactor::defaultHomes(user),
                  (std::vector<std::string>{real.path().string(), process.path().string()}));
    }
    // HOME now names the real home with a trailing slash. The two spellings must end up as one
    // entry once the Redactor has normalised them.
    testing::EnvVar home("HOME", real.path().string() + "/");
    const Redactor redactor(Redactor::defaultHomes(user), {}, {});
    EXPECT_EQ(redactor.homes(), (std::vector<std::string>{real.path().string()}));
}

}  // namespace
}  // namespace zumbrel
