/*
 * Checks how sessions are found by reading the transcripts that the tools leave on disk. The tests
 * write transcript files into a throwaway home, ask a SessionIndex for the sessions of a folder or
 * for the folders a session was created in, and compare ids, titles, times and order. Listing
 * depends on what a file's head says, on its name and on its modification time, so the tests set
 * those one by one. The text, title, folder name and id rules are also checked directly through
 * static methods.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sessions/SessionIndex.hpp"
#include "core/sessions/SessionTestHome.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::SessionTestHome;

// The starting day has to match the one SessionTestHome::touch counts from, since a file touched
// with 100 is expected to report at(100).
Time at(int seconds) {
    using namespace std::chrono;
    return Time{sys_days{year{2025} / 1 / 1} + std::chrono::seconds{seconds}};
}

// One Claude transcript line.
std::string claudeLine(const std::string& folder, const std::string& session, const std::string& rest = "") {
    // The rest goes in just before the closing brace, so it must be empty or begin with a comma.
    return R"({"cwd":")" + folder + R"(","sessionId":")" + session + "\"" + rest + "}\n";
}

// The content is raw JSON, not plain text: a string needs its own quotes, and a list or a number
// can be passed as it is.
std::string claudeUser(const std::string& folder, const std::string& session, const std::string& content) {
    return claudeLine(folder, session, R"(,"type":"user","message":{"role":"user","content":)" + content + "}");
}

// Keeps the order of the summaries, so comparing the result checks the sorting as well as the
// members.
std::vector<std::string> ids(const std::vector<SessionSummary>& summaries) {
    std::vector<std::string> out;
    for (const auto& s : summaries) out.push_back(s.id);
    return out;
}

// The .jsonl names of a folder in the order the file system lists them.
std::vector<std::string> listingOrder(const fs::path& folder) {
    // The iterator promises no particular order, so tests take the expected order from here
    // instead of assuming an alphabetical one.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().stem().string());
    return names;
}

TEST(SessionIndexClaude, ListsTheRealTranscriptShapeNewestFirstWithCleanedTitles) {
    SessionTestHome home;
    const auto folder = home.project();
    const auto first = home.claudeFile(folder, "4f1c.jsonl");
    home.write(first, SessionTestHome::fixture("claude-conversation.jsonl", folder, "4f1c"));
    // Set by hand because files written in quick succession could share a time. With 100, 300 and
    // 200 the newest-first order is 77aa, 0b0b, 4f1c, which differs from the order of writing.
    SessionTestHome::touch(first, 100);
    const auto second = home.claudeFile(folder, "77aa.jsonl");
    home.write(second, claudeUser(folder, "77aa", R"("second")"));
    SessionTestHome::touch(second, 300);
    const auto third = home.claudeFile(folder, "0b0b.jsonl");
    home.write(third, claudeUser(folder, "0b0b", R"("third")"));
    SessionTestHome::touch(third, 200);
    // Not a transcript, and a transcript of another folder stored under this one's name.
    home.write(home.claudeFile(folder, "notes.txt"), claudeUser(folder, "txt", R"("x")"));
    // The cwd inside the transcript decides, not the directory it lies in, so this file is left
    // out although its place and name fit.
    home.write(home.claudeFile(folder, "elsewhere.jsonl"), claudeUser("/somewhere/else", "else", R"("x")"));

    const auto index = home.index();
    const auto all = index.sessions(Provider::claude, folder, 10);
    ASSERT_EQ(ids(all), (std::vector<std::string>{"77aa", "0b0b", "4f1c"}));
    EXPECT_EQ(all[2], (SessionSummary{"4f1c", "The login test fails since yesterday; can you look?", at(100)}));
    EXPECT_EQ(all[0].title, "second");

    // The limit applies after sorting: two gives the two newest, not the first two files met.
    EXPECT_EQ(ids(index.sessions(Provider::claude, folder, 2)), (std::vector<std::string>{"77aa", "0b0b"}));
    EXPECT_TRUE(index.sessions(Provider::claude, folder, 0).empty());
    EXPECT_TRUE(index.sessions(Provider::antigravity, folder, 10).empty());
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(index.sessions(Provider::claude, (home.dir().path() / "nothing-here").string(), 10).empty());
}

TEST(SessionIndexClaude, WhatEachTranscriptHeadGives) {
    SessionTestHome home;
    const auto f = home.project();
    struct Case {
        const char* name;
        std::string content;
        // The outer level says whether the session is listed at all, the inner one whether it has
        // a title. An empty string is a third outcome: a title was found and it is empty.
        std::optional<std::optional<std::string>> title;  // none: no summary
    };
    // A side chain mark counts only while id, folder or title is still open: placed first it hides
    // the session, placed after all three are found it changes nothing. Content that yields no
    // text, such as 5 or a list of tool results, does not end the search, so the next user line
    // supplies the title. The id and folder may come from different lines, but the session is
    // dropped if either is absent.
    const std::vector<Case> cases = {
        {"sidechain-first", R"({"isSidechain":true})" "\n" + claudeUser(f, "s", R"("hi")"), std::nullopt},
        {"sidechain-after-all-found", claudeUser(f, "s", R"("hi")") + R"({"isSidechain":true})" "\n",
         std::optional<std::string>("hi")},
        {"no-user-line", claudeLine(f, "s", R"(,"type":"assistant","message":{"content":"x"})"),
         std::optional<std::string>()},
        {"list-of-texts", claudeUser(f, "s", R"([{"type":"text","text":"one"},{"type":"image"},{"text":"two"}])"),
         std::optional<std::string>("one two")},
        {"list-without-text-then-string",
         claudeUser(f, "s", R"([{"type":"tool_result","content":"x"}])") + claudeUser(f, "s", R"("later")"),
         std::optional<std::string>("later")},
        {"empty-content", claudeUser(f, "s", R"("")"), std::optional<std::string>("")},
        {"number-content-then-text", claudeUser(f, "s", "5") + claudeUser(f, "s", R"("t")"),
         std::optional<std::string>("t")},
        {"id-and-folder-on-separate-lines",
         R"({"sessionId":"s"})" "\n" R"({"cwd":")" + f + R"("})" "\n" R"({"type":"user","message":{"content":"x"}})",
         std::optional<std::string>("x")},
        {"no-session-id", R"({"cwd":")" + f + R"(","type":"user","message":{"content":"x"}})" "\n", std::nullopt},
        {"no-folder", R"({"sessionId":"s","type":"user","message":{"content":"x"}})" "\n", std::nullopt},
        {"other-folder", claudeUser("/other", "s", R"("x")"), std::nullopt},
        {"broken-lines-skipped", "not json\n[1,2]\n\n" + claudeUser(f, "s", R"("ok")") + "{\"cut", std::optional<std::string>("ok")},
    };
    const auto file = home.claudeFile(f, "s.jsonl");
    for (const auto& c : cases) {
        // Each case overwrites the same file, so exactly one transcript exists at a time and a
        // summary left from an earlier case would show up as a wrong result.
        home.write(file, c.content);
        const auto found = home.index().sessions(Provider::claude, f, 5);
        if (!c.title) {
            EXPECT_TRUE(found.empty()) << c.name;
            // Without a summary there is no first element to look at below.
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].id, "s") << c.name;
        EXPECT_EQ(found[0].title, *c.title) << c.name;
    }
}

TEST(SessionIndexClaude, EqualTimesKeepTheListingOrder) {
    SessionTestHome home;
    const auto folder = home.project();
    for (const char* id : {"a1", "b2", "c3", "d4", "e5"}) {
        const auto file = home.claudeFile(folder, std::string(id) + ".jsonl");
        home.write(file, claudeUser(folder, id, R"("x")"));
        // All five share one time, so sorting by time alone cannot order them; the sort has to
        // leave ties as they were listed.
        SessionTestHome::touch(file, 50);
    }
    const auto order = listingOrder(home.claudeFile(folder, "a1.jsonl").parent_path());
    EXPECT_EQ(ids(home.index().sessions(Provider::claude, folder, 10)), order);
}

TEST(SessionIndexClaude, FolderMatchesThroughTrailingSlashAndSymbolicLink) {
    SessionTestHome home;
    const auto folder = home.project();
    const auto link = home.dir() / "link-to-app";
    fs::create_directory_symlink(folder, link);
    // Written by the tool through the link and with a trailing slash.
    home.write(home.claudeFile(folder, "s.jsonl"), claudeUser(link.string() + "/", "s", R"("x")"));

    const auto index = home.index();
    // The asked spelling and the one in the transcript both come down to the same canonical path,
    // so all four find the session even though none equals the stored text in every case.
    for (const std::string& asked : {folder, folder + "/", link.string(), link.string() + "/"})
        EXPECT_EQ(ids(index.sessions(Provider::claude, asked, 5)), std::vector<std::string>{"s"}) << asked;
}

TEST(SessionIndexClaude, ReadsOnlyTheHeadAndOnlyRegularFiles) {
    SessionTestHome home;
    const auto folder = home.project();
    // The id stands only after the first 64 KiB.
    const std::string padding = R"({"pad":")" + std::string(70000, 'x') + "\"}\n";
    // The padding line alone is 70011 bytes, so a head of 65536 bytes ends inside it and never
    // reaches the line with the id.
    home.write(home.claudeFile(folder, "late.jsonl"), padding + claudeUser(folder, "late", R"("x")"));
    // A large file whose head holds everything is listed.
    home.write(home.claudeFile(folder, "big.jsonl"), claudeUser(folder, "big", R"("x")") + padding + padding);
    // A link to a transcript is not a regular file.
    const auto target = home.dir() / "elsewhere.jsonl";
    home.write(target, claudeUser(folder, "linked", R"("x")"));
    // Its content would be accepted, so only the kind of file keeps it out, even with the larger
    // head below.
    fs::create_symlink(target, home.claudeFile(folder, "linked.jsonl"));

    auto index = home.index();
    EXPECT_EQ(index.headBytes, 65536u);
    EXPECT_EQ(ids(index.sessions(Provider::claude, folder, 5)), std::vector<std::string>{"big"});
    // 200000 bytes take in the padding and the line after it, so "late" joins "big". The new size
    // applies to the next call on the same index.
    index.headBytes = 200000;
    EXPECT_EQ(index.sessions(Provider::claude, folder, 5).size(), 2u);
}

TEST(SessionIndexCodex, ListsRolloutFilesAtAnyDepth) {
    SessionTestHome home;
    const auto folder = home.project();
    const auto real = home.codexFile("2025/07/01/rollout-2025-07-01T09-20-11-5e2a.jsonl");
    home.write(real, SessionTestHome::fixture("codex-rollout.jsonl", folder, "5e2a"));
    SessionTestHome::touch(real, 10);
    const std::string meta = R"({"type":"session_meta","payload":{"id":"ID","cwd":")" + folder + "\"}}\n";
    const auto metaFor = [&](const std::string& id) {
        std::string m = meta;
        // Only the first "ID" is replaced. It stands before the cwd, so a project path that
        // happens to contain those letters stays whole.
        m.replace(m.find("ID"), 2, id);
        return m;
    };
    const std::string user = R"({"type":"event_msg","payload":{"type":"user_message","message":"do it"}})" "\n";
    // Folders whose names begin with a dot are walked too. Its time of 20 puts it ahead of the
    // fixture at 10 and the untitled file at 5.
    const auto newer = home.codexFile(".hidden/rollout-b.jsonl");
    home.write(newer, metaFor("bbbb") + user);
    SessionTestHome::touch(newer, 20);
    // Meta but no user message yet: listed without a title.
    home.write(home.codexFile("rollout-c.jsonl"), metaFor("cccc"));
    SessionTestHome::touch(home.codexFile("rollout-c.jsonl"), 5);
    // Passed over: wrong names, a user message before the header, another folder, no payload.
    home.write(home.codexFile("session-d.jsonl"), metaFor("dddd") + user);
    home.write(home.codexFile("rollout-e.json"), metaFor("eeee") + user);
    // The lines are the same as in an accepted file but in reverse order, so what is tested is
    // that the header must come before the user message.
    home.write(home.codexFile("rollout-f.jsonl"), user + metaFor("ffff"));
    home.write(home.codexFile("rollout-g.jsonl"),
               R"({"type":"session_meta","payload":{"id":"gggg","cwd":"/other"}})" "\n" + user);
    home.write(home.codexFile("rollout-h.jsonl"), R"({"type":"session_meta"})" "\n" + user);
    // A later header without an id takes the id away again.
    home.write(home.codexFile("rollout-i.jsonl"),
               metaFor("iiii") + R"({"type":"session_meta","payload":{"cwd":")" + folder + "\"}}\n" + user);

    const auto found = home.index().sessions(Provider::codex, folder, 10);
    // Passing the exact list also shows that each of the rejected files stayed out, since the
    // limit of 10 leaves room for them.
    ASSERT_EQ(ids(found), (std::vector<std::string>{"bbbb", "5e2a", "cccc"}));
    EXPECT_EQ(found[1], (SessionSummary{"5e2a", "Add a --dry-run flag to the deploy script", at(10)}));
    EXPECT_EQ(found[0].title, "do it");
    EXPECT_EQ(found[2].title, std::nullopt);
}

TEST(SessionIndexText, MessageContentForms) {
    const auto text = [](const char* json) {
        const Json content = Json::parse(json);
        // The argument is a pointer so that absent content can be passed as null, which gives no
        // text, as the last check shows.
        return SessionIndex::text(&content);
    };
    EXPECT_EQ(text(R"("")"), "");
    // The double space survives: text only extracts, and collapsing blanks is left to clean.
    EXPECT_EQ(text(R"("a  b")"), "a  b");
    EXPECT_EQ(text(R"([{"text":"a"},{"text":"b"}])"), "a b");
    // In a list only objects with a string under "text" count, so the bare "b" and the number 5
    // are passed over and the rest is joined with one space.
    EXPECT_EQ(text(R"([{"text":"a"},"b",{"text":5},{"text":"c"}])"), "a c");
    // A list without any text gives nothing, whereas an empty string gives an empty text; callers
    // can tell the two apart.
    EXPECT_EQ(text(R"([{"type":"image"}])"), std::nullopt);
    EXPECT_EQ(text("[]"), std::nullopt);
    EXPECT_EQ(text("5"), std::nullopt);
    EXPECT_EQ(text(R"({"text":"a"})"), std::nullopt);
    EXPECT_EQ(SessionIndex::text(nullptr), std::nullopt);
}

TEST(SessionIndexClean, OneLineCutToSeventyCharacters) {
    // Three bytes and two code points, yet it must count as one; cutting by bytes or code points
    // would shorten the title too early or split the accent off.
    const std::string e = "e\xCC\x81";                 // e and a combining acute accent: one character
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators: one character
    const auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Seventy characters pass unchanged, while 71 become 69 plus the ellipsis, which is seventy
    // again. Runs of blanks, control and invisible characters become one space, and those at the
    // ends vanish: the first escape character leaves nothing, the second leaves a space before
    // "[0m". A byte that is not valid UTF-8 turns into U+FFFD. Some literals are split before "b"
    // because a hex escape would otherwise take that letter as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(100, 'a'), std::string(69, 'a') + "\u2026"},
        {std::string(70, 'a'), std::string(70, 'a')},
        {std::string(71, 'a'), std::string(69, 'a') + "\u2026"},
        {"  two\n\twords  ", "two words"},
        {"a\r\n\r\nb", "a b"},
        {repeat(e, 80), repeat(e, 69) + "\u2026"},
        {repeat(flag, 75), repeat(flag, 69) + "\u2026"},
        {"\x1B[31mred\x1B[0m", "[31mred [0m"},
        {"a\xC2\x85" "b", "a b"},              // NEL (a C1 control)
        {"a\xE2\x80\x8B\xE2\x80\xAE" "b", "a b"},  // zero-width space and a bidi override
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"", ""},
        {" \n\t ", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(SessionIndex::clean(input), expected) << input;
}

TEST(SessionIndexFolderName, EveryCharacterButASCIILettersAndDigitsBecomesADash) {
    // One dash stands for one visible character, not for one byte or code point: an accented e
    // gives a single dash whether it is stored as one code point or two, and so does a carriage
    // return with its line feed. In the long case the accent turns the hundredth e into a dash,
    // leaving 99, and the 201-character result is not shortened.
    const std::pair<std::string, std::string> cases[] = {
        {"/Users/me/my.app", "-Users-me-my-app"},
        {"/a_b c/D9", "-a-b-c-D9"},
        {"/tmp/caf\xC3\xA9", "-tmp-caf-"},
        {"/tmp/cafe\xCC\x81", "-tmp-caf-"},                       // e with a combining accent is one character
        {"/x/\xE6\x97\xA5\xE6\x9C\xAC", "-x---"},
        {"/x/\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!", "-x---"},        // a flag is one character
        {"a\r\nb", "a-b"},
        {"/" + std::string(100, 'e') + "\xCC\x81" + std::string(100, 'f'), "-" + std::string(99, 'e') + "-" + std::string(100, 'f')},
        {"", ""},
    };
    for (const auto& [folder, name] : cases) EXPECT_EQ(SessionIndex::claudeFolderName(folder), name) << folder;
}

TEST(SessionIndexCreationFolders, ClaudeFoldersOnceInListingOrder) {
    SessionTestHome home;
    // Made before any transcript exists, so the results below show that the files are read at the
    // time of the call.
    const auto index = home.index();
    const auto other = home.dir() / "other";
    fs::create_directories(other);
    // The temporary directory may itself be reached through a link, so the expected path has to be
    // resolved the same way as the result.
    const auto otherCanonical = fs::canonical(other).string();
    const auto projects = home.hub().root(Provider::claude) / "projects";
    // The first line has no folder, so the search must go on to the second.
    home.write(projects / "p1" / "abc.jsonl", R"({"type":"summary"})" "\n" + claudeUser(home.project(), "abc", R"("x")"));
    home.write(projects / "p2" / "abc.jsonl", claudeUser(other.string() + "/", "abc", R"("x")"));
    // The same canonical folder again, written through a link.
    fs::create_directory_symlink(home.project(), home.dir() / "link");
    home.write(projects / "p3" / "abc.jsonl", claudeUser((home.dir() / "link").string(), "abc", R"("x")"));
    // A side chain decides at its first folder line and adds nothing.
    home.write(projects / "p4" / "abc.jsonl", R"({"isSidechain":true,"cwd":"/side"})" "\n");
    home.write(projects / "p5" / "other-session.jsonl", claudeUser("/nope", "zzz", R"("x")"));

    std::vector<std::string> expected;
    for (const auto& name : listingOrder(projects)) {
        // p4 and p5 map to an empty name and are skipped. p1 and p3 map to the same project, which
        // keeps the place of whichever is listed first.
        const std::string folder = name == "p1" || name == "p3" ? home.project() : name == "p2" ? otherCanonical : "";
        if (!folder.empty() && std::find(expected.begin(), expected.end(), folder) == expected.end())
            expected.push_back(folder);
    }
    EXPECT_EQ(index.creationFolders(Provider::claude, "abc"), expected);
    // Guards the expectation itself: if the listing missed p1, p2 and p3, an empty list could
    // equal an empty result and prove nothing.
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_TRUE(index.creationFolders(Provider::claude, "missing").empty());
    EXPECT_TRUE(index.creationFolders(Provider::antigravity, "abc").empty());
}

TEST(SessionIndexCreationFolders, CodexHeaderMustNameTheSession) {
    SessionTestHome home;
    const auto folder = home.project();
    home.write(home.codexFile("2025/07/01/rollout-2025-07-01T09-20-11-5e2a.jsonl"),
               SessionTestHome::fixture("codex-rollout.jsonl", folder, "5e2a"));
    // The name ends with the id but the header names another session.
    home.write(home.codexFile("rollout-x-5e2a.jsonl"),
               R"({"type":"session_meta","payload":{"id":"other","cwd":"/wrong"}})" "\n");
    // The first header decides.
    home.write(home.codexFile("rollout-y-77.jsonl"),
               R"({"type":"event_msg"})" "\n" R"({"type":"session_meta","payload":{"id":"77","cwd":"~/code"}})" "\n"
               R"({"type":"session_meta","payload":{"id":"77","cwd":"/second"}})" "\n");

    const auto index = home.index();
    EXPECT_EQ(index.creationFolders(Provider::codex, "5e2a"), std::vector<std::string>{folder});
    // "~" stands for the real user's home.
    EXPECT_EQ(index.creationFolders(Provider::codex, "77"),
              std::vector<std::string>{fs::canonical(home.dir() / "user").string() + "/code"});
}

TEST(SessionIndexCreationFolders, UnsafeSessionIDsReadNothing) {
    SessionTestHome home;
    const auto projects = home.hub().root(Provider::claude) / "projects";
    // One character over the limit; the id of 128 below is the longest that is accepted.
    const std::string longID(129, 'a');
    const std::string longestID(128, 'b');
    // Files that each unsafe id would reach if it became part of a path.
    home.write(projects / "p" / "keep.txt", "");
    home.write(projects / "x.jsonl", claudeUser("/escaped", "x", R"("x")"));                   // p/../x.jsonl
    home.write(projects / "p" / "..jsonl", claudeUser("/dot", ".", R"("x")"));                  // "."
    home.write(projects / "p" / (longID + ".jsonl"), claudeUser("/long", longID, R"("x")"));
    // The counterpart to the others: it lies in the same folder and has the same form, so finding
    // it shows that the refused ids fail because of the id and not because of the setup.
    home.write(projects / "p" / (longestID + ".jsonl"), claudeUser(home.project(), longestID, R"("x")"));
    home.write(projects / "p" / "a b.jsonl", claudeUser("/space", "a b", R"("x")"));
    home.write(home.codexFile("rollout-" + longID + ".jsonl"),
               R"({"type":"session_meta","payload":{"id":")" + longID + R"(","cwd":"/long"}})" "\n");
    // An empty id would match every rollout file by its ending.
    home.write(home.codexFile("rollout-any.jsonl"), R"({"type":"session_meta","payload":{"id":"","cwd":"/empty"}})" "\n");

    const auto index = home.index();
    for (const std::string& id : {std::string("../x"), std::string("."), std::string(".."), longID, std::string(""),
                                  std::string("a b"), std::string("p/x"), std::string("x\n")}) {
        // The rule is checked on its own as well, because "p/x" and the id with a line break have
        // no file here and would find nothing in any case.
        EXPECT_FALSE(SessionIndex::isSafeSessionID(id)) << id;
        EXPECT_TRUE(index.creationFolders(Provider::claude, id).empty()) << id;
        EXPECT_TRUE(index.creationFolders(Provider::codex, id).empty()) << id;
    }
    EXPECT_TRUE(SessionIndex::isSafeSessionID(longestID));
    // Letters of both cases, digits, dashes and underscores are all accepted.
    EXPECT_TRUE(SessionIndex::isSafeSessionID("4f1c9e2a-77aa_B"));
    EXPECT_EQ(index.creationFolders(Provider::claude, longestID), std::vector<std::string>{home.project()});
}

}  // namespace
}  // namespace zumbrel
