/*
 * Checks what an uninstall finds out before it changes anything: the plan of accounts,
 * conversations, command link and desktop entry, and the blocks that have to be cleared first. A
 * test sets up an UninstallHome with profiles, files or launch records and asks an Uninstaller
 * made from it. Blocks come from matching the launch log and recorded logins with a process table
 * the test fills by hand, plus the uninstall lock. The last test uses real processes instead,
 * because it ends one of them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/launch/LaunchLog.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/store/HubError.hpp"
#include "core/store/SessionHub.hpp"
#include "core/uninstall/Uninstaller.hpp"
#include "core/uninstall/UninstallTestHome.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::FakeProcessTable;
using testing::LiveTableWithTerminals;
using testing::readFile;
using testing::StartedProcess;
using testing::UninstallHome;
using testing::writeFile;
using Step = UninstallPlan::AccountStep;

TEST(UninstallKeychainItem, NamesTheFolderExactlyAsStored) {
    // printf '%s' <path> | sha256sum
    EXPECT_EQ(Uninstaller::claudeKeychainItem("/Users/me/.zumbrel/profiles/claude/work"),
              "Claude Code-credentials-f28a1fb6");
    // The slash is part of the hashed text, so the same folder written with it gives another item,
    // d6b11351 instead of f28a1fb6. A path has to be passed on as stored, since tidying it up
    // would look for the wrong login.
    EXPECT_EQ(Uninstaller::claudeKeychainItem("/Users/me/.zumbrel/profiles/claude/work/"),
              "Claude Code-credentials-d6b11351");
}

// Only macOS keeps a Claude folder's login in a Keychain entry; the other tools, and Claude here,
// keep it in the folder itself.
TEST(UninstallKeychainItem, OnlyClaudeOnMacOS) {
    // The last argument of keychainItem says whether this is macOS, so both answers can be tested
    // on either system.
    const std::string folder = "/Users/me/.zumbrel/profiles/claude/work";
    EXPECT_EQ(Uninstaller::keychainItem(Provider::claude, folder, true), "Claude Code-credentials-f28a1fb6");
    for (const Provider provider : {Provider::codex, Provider::antigravity})
        EXPECT_EQ(Uninstaller::keychainItem(provider, folder, true), std::nullopt);
    for (const Provider provider : {Provider::claude, Provider::codex, Provider::antigravity})
        EXPECT_EQ(Uninstaller::keychainItem(provider, folder, false), std::nullopt);
}

TEST(UninstallPlan, SignsOutOnlyTheAccountsZumbrelOwns) {
    UninstallHome h;
    const Profile work = h.addOwned(Provider::claude, "work");
    const Profile side = h.addOwned(Provider::codex, "side");
    // This profile uses the tool's default home and the next one a folder picked by the user.
    // Zumbrel owns neither, so the plan only forgets them and leaves their logins alone.
    const Profile plain = h.addUnowned(Provider::claude, "plain", ProfileHome::makeDefault());
    fs::create_directories(h.tmp / "mine");
    const Profile chosen = h.addUnowned(Provider::codex, "mine", ProfileHome::makePath((h.tmp / "mine").string()));

    const UninstallPlan plan = h.uninstaller().plan(false);
    // Builds the account the plan should hold, with home and creation time copied from the
    // profile, so the comparison below also shows that these are carried over unchanged.
    const auto account = [](const Profile& p, Step step) {
        return UninstallPlan::Account{p.id, p.provider, std::move(step), p.home, p.createdAt};
    };
    EXPECT_EQ(plan.accounts,
              (std::vector<UninstallPlan::Account>{
                  account(work, Step::signOut(std::nullopt)),  // no Keychain on this system
                  account(side, Step::signOut(std::nullopt)),
                  account(plain, Step::forget()),
                  account(chosen, Step::forget()),
              }));
    EXPECT_EQ(plan.home, h.paths.root());
    EXPECT_FALSE(plan.keepHistory);
    EXPECT_TRUE(plan.helpers.empty());
    // With no helpers there is no summary at all, not a sentence about zero helpers.
    EXPECT_EQ(plan.helpersSummary(), std::nullopt);
}

// A hub with conversations, a tool folder holding one of the same name, and a profile whose own
// folder still holds conversations that never went into the hub.
struct HubHome : UninstallHome {
    // The base class is built before these members, so addOwned and paths are ready to use in
    // their initialisers.
    Profile work = addOwned(Provider::claude, "work");
    fs::path hubProjects = paths.history() / "claude/projects";

    HubHome() {
        // x.jsonl exists only in the hub and can move. y.jsonl is also in the tool's own folder
        // with other content, so moving it would overwrite a conversation.
        writeFile(hubProjects / "a/x.jsonl", "x\n");
        writeFile(hubProjects / "a/y.jsonl", "y from the hub\n");
        writeFile(user.home / ".claude/projects/a/y.jsonl", "y of the tool\n");
        writeFile(paths.history() / "codex/sessions/2025/01/r.jsonl", "r\n");
        // Not yet in the hub: three in projects, two in the staging folder of a move cut short.
        const fs::path folder = folderOf(work);
        for (const char* name : {"p/1.jsonl", "p/2.jsonl", "q/3.jsonl"}) writeFile(folder / "projects" / name, "c");
        // One staged file lies in a project folder and the other directly in projects.migrating;
        // both count.
        for (const char* name : {"p/4.jsonl", "5.jsonl"}) writeFile(folder / "projects.migrating" / name, "c");
        // Already linked: counts nothing.
        fs::create_directories(paths.history() / "claude/file-history");
        // file-history leads back into the hub, so counting through the link would count the hub's
        // own content as not yet moved.
        fs::create_directory_symlink(paths.history() / "claude/file-history", folder / "file-history");
    }
};

TEST(UninstallPlan, KeepingHistoryListsTheMovesAndWhatStays) {
    HubHome h;
    const UninstallPlan plan = h.uninstaller().plan(true);

    // The last two lists are the files that move and those that stay. The name a/y.jsonl is taken
    // at the destination, so it stays in the hub.
    const UninstallPlan::HistoryMove projects{Provider::claude,           "projects",
                                              h.hubProjects,              h.user.home / ".claude/projects",
                                              {"a/x.jsonl"},              {"a/y.jsonl"}};
    const UninstallPlan::HistoryMove sessions{Provider::codex,
                                              "sessions",
                                              h.paths.history() / "codex/sessions",
                                              h.user.home / ".codex/sessions",
                                              {"2025/01/r.jsonl"},
                                              {}};
    // The hub's file-history folder is empty and gives no move of its own.
    EXPECT_EQ(plan.history, (std::vector<UninstallPlan::HistoryMove>{projects, sessions}));
    EXPECT_EQ(plan.unmigrated, 5);
    // The 2 are x.jsonl and r.jsonl, which the moves list, and the 5 are still in the profile's
    // folder. y.jsonl isn't counted because it stays.
    EXPECT_EQ(plan.conversationsToMove(), 2 + 5);
    EXPECT_EQ(plan.keepProblem, std::nullopt);
    EXPECT_EQ(h.uninstaller().unmigratedConversations({h.work}), 5);

    // Without keeping history none of it is looked at.
    const UninstallPlan dropping = h.uninstaller().plan(false);
    EXPECT_TRUE(dropping.history.empty());
    EXPECT_EQ(dropping.unmigrated, 0);
    EXPECT_EQ(dropping.keepProblem, std::nullopt);
    EXPECT_EQ(dropping.conversationsToMove(), 0);

    // Planning changed nothing.
    EXPECT_EQ(readFile(h.hubProjects / "a/y.jsonl"), "y from the hub\n");
    // The profile's projects folder is still a real folder, so counting its conversations didn't
    // move them into the hub or put a link in its place.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(h.folderOf(h.work) / "projects")));
}

TEST(UninstallPlan, AHubReachedThroughALinkIsAProblemNotAFailure) {
    HubHome h;
    const fs::path moved = h.tmp / "moved-history";
    fs::rename(h.paths.history(), moved);
    fs::create_directory_symlink(moved, h.paths.history());

    // The plan still comes back, with the problem as a sentence in keepProblem, so a caller has to
    // look there before relying on an empty history.
    const UninstallPlan plan = h.uninstaller().plan(true);
    EXPECT_TRUE(plan.history.empty());
    const auto expected = HubError::linkedElsewhere(h.paths.history().string(), moved.string());
    EXPECT_EQ(plan.keepProblem, std::string(expected.what()));
    // These conversations are in the profile's own folder, so they can be counted even when the
    // hub can't be used.
    EXPECT_EQ(plan.unmigrated, 5);
}

TEST(UninstallPlan, TheLinkIsListedOnlyWhenItIsZumbrels) {
    // Each setUp gets a fresh home and puts one kind of thing at the link's place. What the link
    // points at decides, not its name: a zumbrel inside an app's Contents/Helpers counts as ours,
    // and one in /usr/local/bin doesn't.
    struct Case {
        const char* name;
        std::function<void(UninstallHome&)> setUp;
        bool listed;
    };
    const Case cases[] = {
        {"ours", [](UninstallHome& h) { h.link.install(false); }, true},
        {"another copy's",
         [](UninstallHome& h) {
             fs::create_directories(h.link.link.parent_path());
             // Only the link is created, not its target, so the decision has to come from the text
             // of the link.
             fs::create_symlink("/Applications/Old.app/Contents/Helpers/zumbrel", h.link.link);
         },
         true},
        {"another program",
         [](UninstallHome& h) {
             fs::create_directories(h.link.link.parent_path());
             fs::create_symlink("/usr/local/bin/zumbrel", h.link.link);
         },
         false},
        {"a folder", [](UninstallHome& h) { fs::create_directories(h.link.link); }, false},
        {"nothing", [](UninstallHome&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallHome h;
        c.setUp(h);
        const UninstallPlan plan = h.uninstaller().plan(false);
        EXPECT_EQ(plan.cliLink, c.listed ? std::optional(h.link.link) : std::nullopt);
    }
    UninstallHome h;
    h.link.install(false);
    // Our own link is in place, but an uninstaller made with false here doesn't list it.
    EXPECT_EQ(h.uninstaller(std::make_shared<FakeProcessTable>(), false).plan(false).cliLink, std::nullopt);
}

// The installed app's desktop entry is in the plan when something is at its place, a dangling link
// included; not when nothing is there, nor when the uninstaller was given no place to look.
TEST(UninstallPlan, TheDesktopEntryIsListedWhenOneIsThere) {
    struct Case {
        const char* name;
        std::function<void(UninstallHome&)> setUp;
        bool listed;
    };
    const Case cases[] = {
        {"an entry", [](UninstallHome& h) { writeFile(h.desktopEntry, "[Desktop Entry]\n"); }, true},
        {"a dangling link",
         [](UninstallHome& h) {
             fs::create_directories(h.desktopEntry.parent_path());
             // The target never exists, so a check that followed the link would find nothing and
             // leave the link out of the plan.
             fs::create_symlink(h.tmp / "gone.desktop", h.desktopEntry);
         },
         true},
        {"only another app's entry",
         [](UninstallHome& h) { writeFile(h.desktopEntry.parent_path() / "other.desktop", "[Desktop Entry]\n"); },
         false},
        {"nothing", [](UninstallHome&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallHome h;
        c.setUp(h);
        EXPECT_EQ(h.desktopEntry, h.tmp / "xdg/data/applications/com.quillspur.zumbrel.desktop");
        EXPECT_EQ(h.uninstaller().plan(false).desktopEntry, c.listed ? std::optional(h.desktopEntry) : std::nullopt);
    }
    UninstallHome h;
    writeFile(h.desktopEntry, "[Desktop Entry]\n");
    Uninstaller without = h.uninstaller();
    // The entry is still on disk; it drops out of the plan only because the uninstaller no longer
    // has a place to look.
    without.desktopEntry.reset();
    EXPECT_EQ(without.plan(false).desktopEntry, std::nullopt);
}

TEST(UninstallPlan, HelpersSummaryAndUntouchedTexts) {
    UninstallPlan plan;
    // claude-work has two helpers. The summary counts processes, so it says 3, but names each
    // profile once, in the order they first appear.
    plan.helpers = {{ProfileID("claude-work"), {10, 1.5}, "node"},
                    {ProfileID("codex-side"), {11, 1.5}, "mcp"},
                    {ProfileID("claude-work"), {12, 1.5}, "node"}};
    EXPECT_EQ(plan.helpersSummary(), "End 3 background helpers left running by claude-work, codex-side");
    // Keeps only the first helper, to check the singular wording.
    plan.helpers.resize(1);
    EXPECT_EQ(plan.helpersSummary(), "End 1 background helper left running by claude-work");

    EXPECT_EQ(UninstallPlan::untouched[0],
              "~/.claude, ~/.codex and ~/.gemini (your settings, skills and history), apart from conversations "
              "moved home");
    EXPECT_EQ(UninstallPlan::untouched[1], "Your plain claude, codex and agy logins");
    EXPECT_EQ(UninstallPlan::untouched[2], "Your shell profile (a PATH line you added for ~/.local/bin is yours)");
}

// ---- Blocks -----------------------------------------------------------------------------------

LaunchRecord launched(std::int32_t pid, std::string profile, std::string folder, std::optional<bool> inTerminal) {
    // Makes a launch record for the tests below. The time grows with the pid, so a higher pid
    // means a newer session, and the start value is always 100.5, which a table entry has to match
    // for the session to count as running.
    LaunchRecord r;
    r.profileID = ProfileID(std::move(profile));
    r.provider = Provider::claude;
    r.folder = std::move(folder);
    r.at = Time(std::chrono::seconds(1700000000 + pid));
    r.launcher = "Terminal";
    r.process = ProcessFingerprint{pid, 100.5};
    r.executable = "/usr/local/bin/claude";
    // Empty means it isn't known whether the session began in a terminal, which is not the same as
    // false.
    r.startedInTerminal = inTerminal;
    return r;
}

TEST(UninstallBlocks, RunningSessionsAndLoginsWithTheirSentences) {
    UninstallHome h;
    auto table = std::make_shared<FakeProcessTable>();
    // The uninstaller and the log share this table, so processes added to it later show up in the
    // next call for blocks.
    const auto uninstaller = h.uninstaller(table);
    const LaunchLog log(h.paths, table);
    EXPECT_TRUE(uninstaller.blocksNow().empty());

    // A closed window's session, one whose terminal is open, one not started in a terminal, and one
    // that has exited.
    for (const auto& r : {launched(41, "claude-work", "/src/app", true), launched(42, "claude-home", "/src/b", true),
                          launched(43, "codex-side", "/src/c", std::nullopt),
                          launched(44, "claude-work", "/src/d", true)}) {
        ASSERT_EQ(log.record(r, [] {}, [] {}), std::nullopt);
    }
    // 44 is left out, so its session counts as ended and must not block.
    for (const std::int32_t pid : {41, 42, 43}) table->table[pid] = ProcessFingerprint{pid, 100.5};
    // Only 42 still has a terminal. 41 began in one and has none now, so it is a leftover. 43 has
    // none either, but nothing says it ever had one, so it isn't called a leftover.
    table->terminals = {42};

    // Logins: two still running (listed by id), one whose process has exited, one whose id was
    // taken by another process since.
    for (const auto& [id, process] : std::vector<std::pair<std::string, ProcessFingerprint>>{
             {"codex-side", {51, 7.0}}, {"claude-b", {52, 7.0}}, {"claude-c", {53, 7.0}}, {"claude-a", {54, 7.0}}}) {
        h.manager(table).recordLogin(ProfileID(id), process);
    }
    table->table[51] = {51, 7.0};
    table->table[52] = {52, 7.0};
    // Pid 54 is alive, but it started at 8.0 and the login was recorded with 7.0. Comparing pids
    // alone would take an unrelated process for the login and block the uninstall.
    table->table[54] = {54, 8.0};

    const auto blocks = uninstaller.blocks();
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(blocks.size(), 2u);
    const auto& sessions = std::get<UninstallBlock::SessionsRunning>(blocks[0].value).sessions;
    ASSERT_EQ(sessions.size(), 3u);
    // The times are 1700000043, 1700000042 and 1700000041, so the order is 43, 42, 41, the reverse
    // of how they were recorded.
    EXPECT_EQ(sessions[0].record.process.pid, 43);  // newest first
    EXPECT_FALSE(sessions[0].leftover);
    EXPECT_FALSE(sessions[1].leftover);
    EXPECT_TRUE(sessions[2].leftover);
    EXPECT_EQ(blocks[0].description(),
              "Quit these sessions first: codex-side (pid 43) in /src/c, claude-home (pid 42) in /src/b, "
              "claude-work (pid 41) in /src/app \u00b7 no terminal: left over from a closed window.");
    // codex-side was recorded first but comes second, since the logins are sorted by id.
    EXPECT_EQ(blocks[1], UninstallBlock::loginsRunning({ProfileID("claude-b"), ProfileID("codex-side")}));
    EXPECT_EQ(blocks[1].description(), "Finish or cancel these logins first: claude-b, codex-side.");
    // With nobody holding the uninstall lock, blocksNow finds the same blocks as blocks.
    EXPECT_EQ(uninstaller.blocksNow(), blocks);

    // Another account operation holds the uninstall lock shared.
    {
        // The lock is held until the end of this scope, and the busy block comes after the two
        // found before. Once it is released, blocksNow is back to two.
        const auto working = OperationLock::notUninstallingNow(h.paths);
        const auto now = uninstaller.blocksNow();
        ASSERT_EQ(now.size(), 3u);
        EXPECT_EQ(now.back(), UninstallBlock::busy());
        EXPECT_EQ(now.back().description(),
                  "An account is being added, logged in, removed or launched. Let it finish, then uninstall again.");
    }
    EXPECT_EQ(uninstaller.blocksNow().size(), 2u);

    // An unreadable launch log is an error for the blocks, and ends nothing.
    writeFile(h.paths.stateFile("launches.json"), "{not json");
    // An unreadable log must not pass for one without sessions, or the uninstall would go ahead
    // beside running ones. endLeftovers doesn't throw on it: without records it can't tell what is
    // left over, so it ends nothing.
    EXPECT_ANY_THROW(uninstaller.blocks());
    EXPECT_TRUE(uninstaller.endLeftovers().empty());
}

// Two real sessions, both started in terminals: the one whose terminal is gone is ended, the other
// keeps running.
TEST(UninstallBlocks, EndLeftoversEndsOnlyTheSessionsOfClosedWindows) {
    UninstallHome h;
    const StartedProcess closed;
    const StartedProcess open;
    auto inspector = std::make_shared<LiveTableWithTerminals>();
    // The processes are real, but the test decides which of them has a terminal. Only open is
    // listed, so closed looks like a session whose window was shut.
    inspector->terminals = {open.pid()};
    for (const StartedProcess* process : {&closed, &open}) {
        LaunchRecord r = launched(process->pid(), "claude-work", "/src", true);
        // Replaces the made-up start value from launched with the real one. Otherwise the record
        // would match no living process and there would be nothing to end.
        r.process = process->fingerprint();
        ASSERT_EQ(LaunchLog(h.paths, inspector).record(r, [] {}, [] {}), std::nullopt);
    }

    const auto ended = h.uninstaller(inspector).endLeftovers();
    EXPECT_EQ(ended, std::vector<ProcessFingerprint>{closed.fingerprint()});
    // The process has to be gone by the time endLeftovers returns, as there is no waiting here.
    EXPECT_FALSE(inspector->isAlive(closed.fingerprint()));
    EXPECT_TRUE(inspector->isAlive(open.fingerprint()));
}

}  // namespace
}  // namespace zumbrel
