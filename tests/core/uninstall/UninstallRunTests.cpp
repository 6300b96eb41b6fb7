/*
 * Tests uninstalling from plan to leftovers. The run tests build a temporary home, take a plan
 * from an Uninstaller and hand it to run with a login, a clean-up object and an optional app, then
 * compare the report, the progress events and the files on disk. The first run test uses the live
 * clean-up on temporary folders; the others use a recording one that lists its calls and can be
 * told to fail. The plan has to be taken before the run, because run compares the accounts with it
 * and refuses if they changed. The remaining tests check the report's wording and the path
 * functions without running an uninstall.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/store/HubError.hpp"
#include "core/store/Preferences.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/uninstall/LiveSystemCleanup.hpp"
#include "core/uninstall/Uninstaller.hpp"
#include "core/uninstall/UninstallTestHome.hpp"

namespace zumbrel {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in zumbrel and
// outside the unnamed namespace below. A failed comparison of events then prints text such as
// "finished(home, busy)" instead of raw bytes.
void PrintTo(const UninstallProgress& event, std::ostream* out) {
    *out << (event.kind == UninstallProgress::Kind::started ? "started(" : "finished(")
         << UninstallReport::rawValue(event.step);
    if (event.failure) *out << ", " << *event.failure;
    *out << ")";
}

namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::namesIn;
using testing::readFile;
using testing::RecordingCleanup;
using testing::StartedProcess;
using testing::UninstallHome;
using testing::writeFile;
using Step = UninstallReport::Step;
using Events = std::vector<UninstallProgress>;

UninstallProgress started(Step step) {
    return UninstallProgress::started(step);
}
// With no second argument the event carries no failure, which is how a step that succeeded is
// written in the expected lists.
UninstallProgress finished(Step step, std::optional<std::string> failure = std::nullopt) {
    return UninstallProgress::finished(step, std::move(failure));
}

// Runs the body and hands back the UninstallError it throws, so a test can compare both its value
// and its text. An exception of another type passes through and fails the test in GoogleTest's own
// handler.
template <class Body>
UninstallError uninstallErrorOf(Body&& body) {
    try {
        body();
    } catch (const UninstallError& error) {
        // Returned by value, because the caught object ends with the handler.
        return error;
    }
    // A non-fatal failure, since GoogleTest's fatal ones need a function that returns void and
    // this one returns an error.
    ADD_FAILURE() << "no UninstallError";
    // Just something to return: the test has already failed by now, even where planChanged is the
    // error the caller expects.
    return UninstallError::planChanged();
}

// Expected in the macOS wording alone, where it appears even for an empty report.
const std::string notificationLine =
    "Zumbrel's notification permission disappears from System Settings once the app is gone.";
// Expected when the report has pathLineInShellProfile set, in the wording of either system.
const std::string pathLine = "A PATH line you added for ~/.local/bin is yours to keep or remove.";

// A whole uninstall on a temporary home with the live clean-up: the accounts are signed out, a
// leftover helper is ended, conversations go home (one whose name the tool already has stays in the
// hub and is listed), and then exactly what the plan names is removed.
TEST(UninstallRun, KeepsTheConversationsAndRemovesOnlyWhatThePlanNames) {
    UninstallHome h;
    const Profile work = h.addOwned(Provider::claude, "work");
    const Profile side = h.addOwned(Provider::codex, "side");
    h.addUnowned(Provider::claude, "plain", ProfileHome::makeDefault());
    const fs::path workFolder = h.folderOf(work);

    // Conversations still in the profiles' own folders, and the tool's own copy of one of them.
    writeFile(workFolder / "projects/a/x.jsonl", "x of work\n");
    // Has the same relative path, projects/a/y.jsonl, as the tool's own file written below but
    // different text, so this is the one that collides.
    writeFile(workFolder / "projects/a/y.jsonl", "y of work\n");
    writeFile(h.folderOf(side) / "sessions/2025/01/r.jsonl", "r of side\n");
    writeFile(h.user.home / ".claude/projects/a/y.jsonl", "y of the tool\n");
    // Not a conversation: it has to come through the move unchanged.
    writeFile(h.user.home / ".claude/settings.json", "{\"mine\":true}\n");

    // The link, with a neighbour that isn't Zumbrel's, and the line that puts their folder on PATH.
    h.link.install(false);
    // Keeps the folder from being empty after the link is gone, so the listing at the end can show
    // that the link alone was taken out.
    writeFile(h.link.link.parent_path() / "other-tool", "keep\n");
    const std::string shellProfile = "export PATH=\"$HOME/.local/bin:$PATH\"\n";
    writeFile(h.user.home / ".profile", shellProfile);

    // A helper left running from the work profile's folder.
    fs::create_directories(workFolder / "bin");
    // The process started from this copy runs a program stored in the work profile's folder, and
    // the plan below attributes it to claude-work.
    fs::copy_file("/bin/sleep", workFolder / "bin/helperd");
    const StartedProcess helper(workFolder / "bin/helperd");

    // This platform's login item, preferences and caches, beside files of other programs.
    const fs::path xdg = h.tmp / "xdg";
    // The variables are passed in as a map, so the autostart, preferences and cache paths land
    // under the temporary folder and not in those of whoever runs the tests.
    const auto locations = LiveSystemCleanup::Locations::of(h.user.home, {{"XDG_CONFIG_HOME", (xdg / "config").string()},
                                                                          {"XDG_CACHE_HOME", (xdg / "cache").string()},
                                                                          {"XDG_DATA_HOME", (xdg / "data").string()}});
    writeFile(locations.autostartFile(), "[Desktop Entry]\n");
    writeFile(locations.configHome / "autostart/other.desktop", "[Desktop Entry]\n");
    // Uses the same configHome as the clean-up, so the setting is written where the preferences
    // step will look for it.
    Preferences::forApp({{"XDG_CONFIG_HOME", locations.configHome.string()}}, h.user).set("tourShown", true);
    writeFile(locations.cacheFolder() / "data", "cached");
    writeFile(locations.cacheHome / "other/keep", "keep");
    LiveSystemCleanup cleanup(locations, std::make_shared<FakeRunner>(),
                              LiveSystemCleanup::autostartLoginItem(locations.autostartFile()), RealUser::current().home);

    const Uninstaller uninstaller = h.uninstaller();
    // The argument asks for conversations to be kept; other tests pass false and get no
    // conversations step.
    const UninstallPlan plan = uninstaller.plan(true);
    // Two files of work and one of side. The tool's own y.jsonl isn't counted, and the collision
    // isn't subtracted yet: 3 here becomes 2 moved and 1 kept in the report.
    EXPECT_EQ(plan.unmigrated, 3);
    EXPECT_EQ(plan.helpersSummary(), "End 1 background helper left running by claude-work");
    EXPECT_EQ(plan.cliLink, h.link.link);

    Events events;
    // After the clean-up come the app to move and whether to go on when a sign-out fails. The
    // callback copies each event, as it gets a reference.
    const UninstallReport report = uninstaller.run(plan, h.login(), cleanup, h.app, false,
                                                   [&](const UninstallProgress& e) { events.push_back(e); });

    // The whole report is compared, so the fields not set here, such as failed and stillSignedIn,
    // are checked to be empty too.
    UninstallReport expected;
    expected.done = {Step::signOut, Step::conversations, Step::loginItem, Step::cliLink,
                     Step::automation, Step::home, Step::preferences, Step::app};
    // The path is relative to the hub's history folder and starts with the provider, which is why
    // it reads claude/projects and not .claude/projects.
    expected.keptConversations = {"claude/projects/a/y.jsonl"};
    expected.movedConversations = 2;
    expected.endedHelpers = 1;
    expected.pathLineInShellProfile = true;
    EXPECT_EQ(report, expected);
    // The kept conversation isn't repeated here; it is listed in keptConversations. The
    // notification line is missing because it belongs to the macOS wording.
    EXPECT_EQ(report.leftForYou("~/.zumbrel"), (std::vector<std::string>{pathLine}));
    EXPECT_EQ(readFile(h.user.home / ".profile"), shellProfile) << "the user's line stays theirs";
    Events expectedEvents;
    // A step finishes before the next one starts, in the order of allSteps, which makes 16 events
    // for the 8 steps.
    for (const Step step : UninstallReport::allSteps) {
        expectedEvents.push_back(started(step));
        expectedEvents.push_back(finished(step));
    }
    EXPECT_EQ(events, expectedEvents);

    // Signed out: the two owned accounts, not the one on the default setup.
    EXPECT_EQ(readFile(h.logoutCalls()), workFolder.string() + "\n" + h.folderOf(side).string() + "\n");
    EXPECT_FALSE(LiveProcessInspector().isAlive(helper.fingerprint()));

    // The conversations are home; the colliding file kept its own content in both places.
    EXPECT_EQ(readFile(h.user.home / ".claude/projects/a/x.jsonl"), "x of work\n");
    // A collision never overwrites what the tool already has.
    EXPECT_EQ(readFile(h.user.home / ".claude/projects/a/y.jsonl"), "y of the tool\n");
    EXPECT_EQ(readFile(h.user.home / ".codex/sessions/2025/01/r.jsonl"), "r of side\n");
    EXPECT_EQ(readFile(h.user.home / ".claude/settings.json"), "{\"mine\":true}\n");
    const fs::path trash = locations.trash();
    // The hub's copy left together with the home, so its text can still be found in the Trash
    // under the same relative path.
    EXPECT_EQ(readFile(trash / "files/.zumbrel/history/claude/projects/a/y.jsonl"), "y of work\n");

    // Removed: the home and the app (to the Trash), the link, the login item, preferences, caches.
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.paths.root())));
    // The freedesktop.org Trash holds an item in files and a record of it in info under the same
    // name plus .trashinfo; the record is what lets a file manager restore it.
    EXPECT_TRUE(fs::exists(trash / "info/.zumbrel.trashinfo"));
    EXPECT_FALSE(fs::exists(h.app));
    EXPECT_TRUE(fs::exists(trash / "files/Zumbrel.app/Contents/Helpers/zumbrel"));
    // Comparing complete folder listings checks both halves at once: what is Zumbrel's is gone,
    // and what belongs to others is still there.
    EXPECT_EQ(namesIn(h.link.link.parent_path()), std::vector<std::string>{"other-tool"});
    EXPECT_EQ(namesIn(locations.configHome), std::vector<std::string>{"autostart"});
    EXPECT_EQ(namesIn(locations.configHome / "autostart"), std::vector<std::string>{"other.desktop"});
    EXPECT_EQ(namesIn(locations.cacheHome), std::vector<std::string>{"other"});
    EXPECT_EQ(namesIn(h.user.home), (std::vector<std::string>{".claude", ".codex", ".local", ".profile"}));

    // Again: nothing is left to do, and nothing fails.
    const Uninstaller again = h.uninstaller();
    // Planning has to work when the home no longer exists: it finds no accounts and no link
    // instead of throwing.
    const UninstallPlan second = again.plan(true);
    EXPECT_TRUE(second.accounts.empty());
    EXPECT_EQ(second.cliLink, std::nullopt);
    // No app is passed this time, and the callback is left out, which run allows.
    const UninstallReport rerun = again.run(second, h.login(), cleanup, std::nullopt, false);
    EXPECT_TRUE(rerun.failed.empty());
    // cliLink and app are missing because the plan names no link and no app was given. The other
    // steps count as done even though they found nothing to remove.
    EXPECT_EQ(rerun.done, (std::vector<Step>{Step::signOut, Step::conversations, Step::loginItem, Step::automation,
                                             Step::home, Step::preferences}));
}

// A tool folder that leads back into the home folder: nothing may move there, since the home is
// about to go to the Trash. The run stops after linking the accounts into the hub and removes
// nothing.
TEST(UninstallRun, StopsBeforeRemovingAnythingWhenConversationsCannotGoHome) {
    UninstallHome h;
    const Profile work = h.addOwned(Provider::claude, "work");
    writeFile(h.folderOf(work) / "projects/a/x.jsonl", "x\n");
    h.link.install(false);
    fs::create_directories(h.paths.root() / "stash");
    // The tool's folder is now a link into the home that is about to be trashed, so a conversation
    // moved "home" through it would be trashed as well.
    fs::create_directory_symlink(h.paths.root() / "stash", h.user.home / ".claude");

    RecordingCleanup cleanup(h.tmp / "trash");
    Events events;
    const Uninstaller uninstaller = h.uninstaller();
    // The app is passed on purpose: the empty list of clean-up calls further down shows that it
    // wasn't touched.
    const UninstallReport report = uninstaller.run(uninstaller.plan(true), h.login(), cleanup, h.app, false,
                                                   [&](const UninstallProgress& e) { events.push_back(e); });

    const std::string problem =
        HubError::linkedElsewhere((h.user.home / ".claude").string(), Uninstaller::realPath(h.paths.root() / "stash"))
            .what();
    UninstallReport expected;
    // Signing out comes before the conversations and isn't undone by the stop, so the accounts are
    // signed out although nothing was removed.
    expected.done = {Step::signOut};
    expected.failed = {{Step::conversations, problem}};
    expected.stoppedToKeepConversations = true;
    EXPECT_EQ(report, expected);
    // The steps after the stop are not announced at all, neither as started nor as failed.
    EXPECT_EQ(events, (Events{started(Step::signOut), finished(Step::signOut), started(Step::conversations),
                              finished(Step::conversations, problem)}));
    // The reason comes first on its own, then the explanation of the stop, then the usual line for
    // the failed step, so the reason appears twice.
    EXPECT_EQ(report.leftForYou("~/.zumbrel"),
              (std::vector<std::string>{
                  problem,
                  "Stopped before removing anything else, so your conversations are still in ~/.zumbrel/history. "
                  "Fix what stopped them, then run uninstall again to move the rest of your conversations and "
                  "finish.",
                  "Couldn't move your conversations home: " + problem + " Run uninstall again to finish.",
              }));
    // The last expected line above joins the reason and " Run uninstall again" without a full stop
    // between them, which is right only as long as the reason brings its own.
    ASSERT_TRUE(problem.ends_with(".")) << "the reason has its own full stop, and gets no second one";

    // Everything after the stop is in place: no clean-up was asked for, the link and the home are
    // there, and the conversation is in the hub, linked back into its profile.
    EXPECT_TRUE(cleanup.calls.empty());
    EXPECT_EQ(h.link.status(), CLILink::Status::linked());
    EXPECT_EQ(readFile(h.paths.history() / "claude/projects/a/x.jsonl"), "x\n");
    // Linking the accounts into the hub replaced the profile's own folder with a link, so the
    // conversation is stored once, in the hub, and the profile still reaches it.
    EXPECT_TRUE(fs::is_symlink(h.folderOf(work) / "projects"));
    // Had anything been moved through the .claude link, it would be here.
    EXPECT_TRUE(namesIn(h.paths.root() / "stash").empty());
    EXPECT_EQ(WeekCounters(h.paths).read().at("uninstallStopped"), 1);
}

// Moving stops at the first file that cannot go home: what moved stays moved, the rest stays in
// the hub, and the stopped report counts nothing.
TEST(UninstallRun, AMoveThatFailsHalfwayLeavesTheRestInTheHub) {
    UninstallHome h;
    // Written straight into the hub with no account at all: the move works from the hub's files
    // and doesn't need a profile.
    writeFile(h.paths.history() / "claude/projects/a/x.jsonl", "x\n");
    writeFile(h.paths.history() / "claude/projects/b/y.jsonl", "y\n");
    // A plain file named b sits where the folder b would have to be created, so y.jsonl cannot go
    // home, while a/x.jsonl has nothing in its way.
    writeFile(h.user.home / ".claude/projects/b", "a file where a folder should be");

    RecordingCleanup cleanup(h.tmp / "trash");
    const Uninstaller uninstaller = h.uninstaller();
    const UninstallReport report = uninstaller.run(uninstaller.plan(true), h.login(), cleanup, std::nullopt, false);

    EXPECT_TRUE(report.stoppedToKeepConversations);
    EXPECT_EQ(report.movedConversations, 0);
    EXPECT_TRUE(report.keptConversations.empty());
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].step, Step::conversations);
    EXPECT_EQ(readFile(h.user.home / ".claude/projects/a/x.jsonl"), "x\n");
    // Gone from the hub, so the file was moved and not copied. After the user clears the obstacle,
    // another run has just the rest to deal with.
    EXPECT_FALSE(fs::exists(h.paths.history() / "claude/projects/a/x.jsonl"));
    EXPECT_EQ(readFile(h.paths.history() / "claude/projects/b/y.jsonl"), "y\n");
    EXPECT_TRUE(cleanup.calls.empty());
}

// Covers the refusals that throw before the sign-out step starts. The blocks have a home of their
// own, so locks, accounts and recorded logins of one can't affect the next.
TEST(UninstallRun, RefusesBeforeChangingAnything) {
    // A home folder that Zumbrel didn't make: refused before any lock is asked for.
    {
        UninstallHome h;
        const fs::path elsewhere = h.tmp / "elsewhere";
        writeFile(elsewhere / "notes.txt", "mine");
        // Built by hand and not by h.uninstaller(), so that its paths point at a folder holding
        // just somebody's notes.
        const Uninstaller uninstaller(ZumbrelPaths(elsewhere, h.user), h.user.home,
                                      std::make_shared<LiveProcessInspector>(), h.link);
        const UninstallPlan plan = uninstaller.plan(true);
        // Held to prove the order of the checks. If run asked for the lock first, it would report
        // that it is busy; getting the error about the folder shows that the folder is looked at
        // before.
        const auto working = OperationLock::notUninstallingNow(ZumbrelPaths(elsewhere, h.user));
        RecordingCleanup cleanup(h.tmp / "trash");
        const auto error = uninstallErrorOf([&] { uninstaller.run(plan, h.login(), cleanup, h.app, false); });
        EXPECT_EQ(error, UninstallError::notAZumbrelHome(elsewhere.string()));
        EXPECT_EQ(std::string(error.what()), elsewhere.string() +
                                                 " isn't a folder Zumbrel made (ZUMBREL_HOME may point somewhere "
                                                 "else), so uninstall changed nothing");
        // Neither the refused run nor the lock held above left a file in the user's folder.
        EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{"notes.txt"});
        EXPECT_TRUE(cleanup.calls.empty());
    }
    // An account added after the plan was shown.
    {
        UninstallHome h;
        h.addOwned(Provider::claude, "work");
        const Uninstaller uninstaller = h.uninstaller();
        const UninstallPlan plan = uninstaller.plan(false);
        // The plan knows claude-work alone, so run now finds an account that the user was never
        // shown.
        h.addOwned(Provider::codex, "late");
        RecordingCleanup cleanup(h.tmp / "trash");
        Events events;
        const auto error = uninstallErrorOf([&] {
            uninstaller.run(plan, h.login(), cleanup, h.app, false, [&](const auto& e) { events.push_back(e); });
        });
        EXPECT_EQ(error, UninstallError::planChanged());
        EXPECT_STREQ(error.what(),
                     "Zumbrel's accounts changed after the plan was shown. Nothing was changed: review the plan again.");
        EXPECT_FALSE(fs::exists(h.logoutCalls()));
        EXPECT_TRUE(events.empty());
    }
    // A lock held by another operation, or a login still running.
    {
        UninstallHome h;
        const Profile work = h.addOwned(Provider::claude, "work");
        Uninstaller uninstaller = h.uninstaller();
        // Run waits for a lock for a while before it gives up; 20 ms keeps the two busy cases
        // short.
        uninstaller.lockPatience = std::chrono::milliseconds(20);
        const UninstallPlan plan = uninstaller.plan(false);
        RecordingCleanup cleanup(h.tmp / "trash");
        const std::string busy =
            "An account is being added, logged in, removed or launched. Let it finish, then uninstall again. Nothing "
            "was changed.";
        {
            // The inner braces free this lock before the next case, which would otherwise be
            // blocked by it and prove nothing about the account lock.
            const auto working = OperationLock::notUninstallingNow(h.paths);
            const auto error = uninstallErrorOf([&] { uninstaller.run(plan, h.login(), cleanup, h.app, false); });
            EXPECT_EQ(error, UninstallError::blocked({UninstallBlock::busy()}));
            EXPECT_EQ(std::string(error.what()), busy);
        }
        {
            // The lock of a single account is enough to block the uninstall, and it gives the same
            // message as the shared one.
            const auto account = OperationLock::accountNow(work.id, h.paths);
            const auto error = uninstallErrorOf([&] { uninstaller.run(plan, h.login(), cleanup, h.app, false); });
            EXPECT_EQ(std::string(error.what()), busy);
        }
        // Has to stay alive until the run below, because a recorded login blocks the uninstall
        // while its process is running.
        const StartedProcess loginProcess;
        h.manager().recordLogin(work.id, loginProcess.fingerprint());
        // Both locks are free again here, so the running login is the one thing left to block the
        // run.
        const auto error = uninstallErrorOf([&] { uninstaller.run(plan, h.login(), cleanup, h.app, false); });
        EXPECT_EQ(error, UninstallError::blocked({UninstallBlock::loginsRunning({work.id})}));
        EXPECT_STREQ(error.what(), "Finish or cancel these logins first: claude-work. Nothing was changed.");

        EXPECT_FALSE(fs::exists(h.logoutCalls()));
        EXPECT_TRUE(cleanup.calls.empty());
        EXPECT_TRUE(fs::exists(h.paths.config()));
    }
}

// Two logouts fail and one works: without going on anyway the run stops there; going on, the report
// names the accounts that may still be signed in first. Here Claude keeps its login in the profile's
// folder, which goes to the Trash, so no Keychain item is named.
TEST(UninstallRun, FailedSignOuts) {
    UninstallHome h;
    const Profile a = h.addOwned(Provider::claude, "a");
    const Profile c = h.addOwned(Provider::claude, "c");
    const Profile b = h.addOwned(Provider::codex, "b");
    writeFile(h.folderOf(a) / "fail-logout", "");
    writeFile(h.folderOf(b) / "fail-logout", "");
    const std::string claudeReason = "claude logout ended with exit status 3: server said no";
    const std::string codexReason = "codex logout ended with exit status 3: server said no";

    const Uninstaller uninstaller = h.uninstaller();
    const UninstallPlan plan = uninstaller.plan(false);
    RecordingCleanup cleanup(h.tmp / "trash");

    Events events;
    // With false as the fifth argument, failed sign-outs end the run with an exception and there
    // is no report.
    const auto error = uninstallErrorOf([&] {
        uninstaller.run(plan, h.login(), cleanup, h.app, false, [&](const auto& e) { events.push_back(e); });
    });
    // The account c comes after the failing a and is still signed out: one failure doesn't keep
    // the others from being tried. The message names what worked first, then the failures with
    // their reasons.
    const std::string sentence = "Signed out claude-c. Couldn't sign out claude-a (" + claudeReason + "), codex-b (" +
                                 codexReason + "). Nothing else was changed. Fix that and try again, or continue anyway.";
    EXPECT_EQ(std::string(error.what()), sentence);
    EXPECT_EQ(error, UninstallError::signOutFailed({{a.id, claudeReason, std::nullopt}, {b.id, codexReason, std::nullopt}},
                                                   {c.id}));
    // Unlike the refusals above, this error comes from inside a step, so the step was announced
    // and its finish carries the same sentence as the exception.
    EXPECT_EQ(events, (Events{started(Step::signOut), finished(Step::signOut, sentence)}));
    EXPECT_TRUE(cleanup.calls.empty());
    EXPECT_TRUE(fs::exists(h.paths.config()));

    // Going on anyway.
    const UninstallReport report = uninstaller.run(uninstaller.plan(false), h.login(), cleanup, std::nullopt, true);
    // The step's own failure is just the count; the accounts and their reasons are in
    // stillSignedIn.
    EXPECT_EQ(report.failed.front(), (UninstallReport::Failure{Step::signOut, "2 still signed in"}));
    EXPECT_EQ(report.stillSignedIn, (std::vector<SignOutFailure>{{a.id, claudeReason, std::nullopt},
                                                                 {b.id, codexReason, std::nullopt}}));
    // The accounts come before the line about the step, so what the user has to act on is read
    // first.
    EXPECT_EQ(report.leftForYou("~/.zumbrel"),
              (std::vector<std::string>{
                  "claude-a may still be signed in (" + claudeReason + ").",
                  "codex-b may still be signed in (" + codexReason + ").",
                  "Couldn't sign every account out: 2 still signed in. Run uninstall again to finish.",
              }));
    EXPECT_FALSE(fs::exists(h.paths.root()));
}

// Without keeping conversations, a link or an app: only the steps that apply run. A clean-up step
// that fails is recorded and the run goes on; the caches are not tried after the preferences
// failed.
TEST(UninstallRun, LaterFailuresAreRecordedAndTheRunGoesOn) {
    UninstallHome h;
    h.addOwned(Provider::claude, "work");
    writeFile(h.paths.history() / "claude/projects/a/x.jsonl", "x\n");
    RecordingCleanup cleanup(h.tmp / "trash");
    // Keyed by the name of the clean-up call, with the message it fails with as the value.
    cleanup.failures = {{"preferences", "the preferences are locked"}, {"loginItem", "no autostart folder"}};

    Events events;
    const Uninstaller uninstaller = h.uninstaller(std::make_shared<LiveProcessInspector>(), false);
    const UninstallReport report = uninstaller.run(uninstaller.plan(false), h.login(), cleanup, std::nullopt, false,
                                                   [&](const UninstallProgress& e) { events.push_back(e); });

    UninstallReport expected;
    // Conversations, cliLink and app didn't apply, so they are in neither done nor failed: a
    // skipped step leaves no trace in the report or the events.
    expected.done = {Step::signOut, Step::automation, Step::home};
    expected.failed = {{Step::loginItem, "no autostart folder"}, {Step::preferences, "the preferences are locked"}};
    EXPECT_EQ(report, expected);
    EXPECT_EQ(events, (Events{started(Step::signOut), finished(Step::signOut), started(Step::loginItem),
                              finished(Step::loginItem, "no autostart folder"), started(Step::automation),
                              finished(Step::automation), started(Step::home), finished(Step::home),
                              started(Step::preferences), finished(Step::preferences, "the preferences are locked")}));
    // The list ends with the preferences call: no call for the caches follows it. The failed login
    // item, on the other hand, didn't hold up the steps after it.
    EXPECT_EQ(cleanup.calls, (std::vector<std::string>{"loginItem", "automation", "trash " + h.paths.root().string(),
                                                       "preferences"}));
    EXPECT_EQ(report.leftForYou("~/.zumbrel"),
              (std::vector<std::string>{
                  "Couldn't turn off Open at Login: no autostart folder. Run uninstall again to finish.",
                  "Couldn't clear Zumbrel's preferences and caches: the preferences are locked. Run uninstall again "
                  "to finish.",
              }));
    // The conversations were not kept, so they went to the Trash with the home.
    EXPECT_FALSE(fs::exists(h.user.home / ".claude"));
    EXPECT_EQ(readFile(h.tmp / "trash/files/.zumbrel/history/claude/projects/a/x.jsonl"), "x\n");
}

// The app's desktop entry goes with the app, after it: not when there is no app to move (run
// from a build tree, the installed app stays and keeps its entry), nor when moving the app
// fails. Other apps' entries stay.
TEST(UninstallRun, TheDesktopEntryGoesWithTheApp) {
    // One row of the table: whether an app is passed, whether moving to the Trash fails, and
    // whether the desktop entry should be gone afterwards.
    struct Case {
        const char* name;
        bool withApp;
        bool trashFails;
        bool entryGone;
    };
    const Case cases[] = {
        {"the app moved", true, false, true},
        {"no app to move", false, false, false},
        {"the app couldn't be moved", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallHome h;
        writeFile(h.desktopEntry, "[Desktop Entry]\n");
        writeFile(h.desktopEntry.parent_path() / "other.desktop", "[Desktop Entry]\n");
        RecordingCleanup cleanup(h.tmp / "trash");
        // The failure is keyed by the kind of call and not by a path. The home goes to the Trash
        // through the same kind of call, so the check at the end looks at the last failure and
        // doesn't expect it to be the sole one.
        if (c.trashFails) cleanup.failures = {{"trash", "the Trash is full"}};
        const Uninstaller uninstaller = h.uninstaller();
        const UninstallPlan plan = uninstaller.plan(false);
        // The plan names the entry in all three rows, so whether it is removed is decided during
        // the run.
        ASSERT_EQ(plan.desktopEntry, h.desktopEntry);

        const UninstallReport report =
            uninstaller.run(plan, h.login(), cleanup, c.withApp ? std::optional(h.app) : std::nullopt, false);

        EXPECT_EQ(fs::exists(h.desktopEntry), !c.entryGone);
        // Holds whether or not Zumbrel's own entry is still listed, so one check serves the three
        // rows.
        EXPECT_EQ(namesIn(h.desktopEntry.parent_path()).back(), "other.desktop");
        // Matched by prefix, because a recorded call carries the path after its name.
        const auto asked = std::count_if(cleanup.calls.begin(), cleanup.calls.end(),
                                         [](const std::string& call) { return call.starts_with("desktopEntry"); });
        EXPECT_EQ(asked, c.entryGone ? 1 : 0);
        if (c.entryGone) {
            // Needed before the iterator arithmetic below, which would step in front of the
            // beginning of a shorter list.
            ASSERT_GE(cleanup.calls.size(), 2u);
            // The app goes first and the entry directly after it, as the last two calls. In the
            // other order, a failed move would leave an installed app without its entry.
            EXPECT_EQ(std::vector<std::string>(cleanup.calls.end() - 2, cleanup.calls.end()),
                      (std::vector<std::string>{"trash " + h.app.string(), "desktopEntry " + h.desktopEntry.string()}));
            // Removing the entry is part of the app step and has no step of its own in the report.
            EXPECT_EQ(report.done.back(), Step::app);
        }
        if (c.trashFails) {
            ASSERT_FALSE(report.failed.empty());
            EXPECT_EQ(report.failed.back(), (UninstallReport::Failure{Step::app, "the Trash is full"}));
        }
    }
}

// ---- The report, the errors and the path functions ----------------------------------------------

TEST(UninstallReport, StepsAndTheirTitles) {
    const std::pair<Step, std::pair<const char*, const char*>> steps[] = {
        {Step::signOut, {"signOut", "sign every account out"}},
        {Step::conversations, {"conversations", "move your conversations home"}},
        {Step::loginItem, {"loginItem", "turn off Open at Login"}},
        {Step::cliLink, {"cliLink", "remove ~/.local/bin/zumbrel"}},
        {Step::automation, {"automation", "reset the Automation permission"}},
        {Step::home, {"home", "move ~/.zumbrel to the Trash"}},
        {Step::preferences, {"preferences", "clear Zumbrel's preferences and caches"}},
        {Step::app, {"app", "move Zumbrel.app to the Trash"}},
    };
    // The index ties the table to allSteps, so the order of the steps is checked as well as their
    // texts: for i = 3, allSteps[3] has to be cliLink.
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& [step, texts] = steps[i];
        EXPECT_EQ(UninstallReport::allSteps[i], step);
        EXPECT_EQ(UninstallReport::rawValue(step), texts.first);
        EXPECT_EQ(UninstallReport::title(step, "~/.zumbrel"), texts.second);
        EXPECT_EQ(UninstallReport::stepFromRawValue(texts.first), step);
    }
    // A home of ZUMBREL_HOME's is named as it is, wherever the texts name the home.
    EXPECT_EQ(UninstallReport::title(Step::home, "/srv/z home"), "move /srv/z home to the Trash");
    EXPECT_EQ(UninstallReport::title(Step::app, "/srv/z home"), "move Zumbrel.app to the Trash");
    // These reports are filled in by hand, which tests the wording for one field at a time without
    // running an uninstall.
    UninstallReport stopped;
    stopped.stoppedToKeepConversations = true;
    EXPECT_EQ(stopped.leftForYou("~/elsewhere", false),
              (std::vector<std::string>{
                  "Stopped before removing anything else, so your conversations are still in ~/elsewhere/history. "
                  "Fix what stopped them, then run uninstall again to move the rest of your conversations and "
                  "finish."}));
    UninstallReport homeFailed;
    homeFailed.failed = {{Step::home, "busy"}};
    EXPECT_EQ(homeFailed.leftForYou("~/elsewhere", false),
              (std::vector<std::string>{
                  "Couldn't move ~/elsewhere to the Trash: busy. Run uninstall again to finish."}));
    // Raw values are matched exactly, including case; unknown text gives no step and doesn't
    // throw.
    EXPECT_EQ(UninstallReport::stepFromRawValue("SignOut"), std::nullopt);
    EXPECT_EQ(UninstallReport::stepFromRawValue(""), std::nullopt);

    // Sign-out failures alone: no "Signed out" part.
    EXPECT_STREQ(UninstallError::signOutFailed({{ProfileID("claude-a"), "no network", std::nullopt}}, {}).what(),
                 "Couldn't sign out claude-a (no network). Nothing else was changed. Fix that and try again, or "
                 "continue anyway.");
}

// What is left to the user as macOS words it (the Keychain entry to delete, the permission in System
// Settings) and as this system does, which has neither: an entry named by a plan is not mentioned.
TEST(UninstallReport, LeftForYouOnMacOSAndHere) {
    UninstallReport report;
    // The third value is the name of a Keychain item. When it is set, the macOS wording tells the
    // user to delete it and drops the reason; without one, as for codex-b, both systems give the
    // reason.
    report.stillSignedIn = {{ProfileID("claude-a"), "no network", "Claude Code-credentials-0123abcd"},
                            {ProfileID("codex-b"), "server said no", std::nullopt}};
    report.failed = {{Step::signOut, "2 still signed in"}};
    const std::string failedLine = "Couldn't sign every account out: 2 still signed in. Run uninstall again to finish.";
    const std::string codexLine = "codex-b may still be signed in (server said no).";

    EXPECT_EQ(report.leftForYou("~/.zumbrel", true),
              (std::vector<std::string>{
                  "claude-a may still be signed in: delete \"Claude Code-credentials-0123abcd\" in Keychain Access.",
                  codexLine, failedLine, notificationLine}));
    EXPECT_EQ(report.leftForYou("~/.zumbrel", false),
              (std::vector<std::string>{"claude-a may still be signed in (no network).", codexLine, failedLine}));
    // Leaving out the second argument means the wording of the system the program runs on.
    EXPECT_EQ(report.leftForYou("~/.zumbrel"), report.leftForYou("~/.zumbrel", SystemWords::macOSHere));
    EXPECT_EQ(UninstallReport().leftForYou("~/.zumbrel", true), (std::vector<std::string>{notificationLine}));
    EXPECT_EQ(UninstallReport().leftForYou("~/.zumbrel", false), (std::vector<std::string>{}));
    // The PATH line is named only when the user has one.
    UninstallReport withLine;
    withLine.pathLineInShellProfile = true;
    // On macOS the PATH line follows the notification line.
    EXPECT_EQ(withLine.leftForYou("~/.zumbrel", true), (std::vector<std::string>{notificationLine, pathLine}));
    EXPECT_EQ(withLine.leftForYou("~/.zumbrel", false), (std::vector<std::string>{pathLine}));
}

// A failed step's reason ends the sentence: it gets the full stop it lacks, and none after its own.
TEST(UninstallReport, AFailedStepsReasonGetsOneFullStop) {
    // A full stop, question mark, exclamation mark or ellipsis counts as an ending. The escaped
    // bytes are the ellipsis in UTF-8, three bytes long, so looking at the last byte alone
    // wouldn't recognise it. The dot inside "1.2" isn't at the end, so that reason gets a full
    // stop.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"disk full", "disk full."},
        {"Move it away, then try again.", "Move it away, then try again."},
        {"Is it still there?", "Is it still there?"},
        {"Stopped!", "Stopped!"},
        {"Waiting\xE2\x80\xA6", "Waiting\xE2\x80\xA6"},
        {"ends in a path /tmp/x.", "ends in a path /tmp/x."},
        {"version 1.2", "version 1.2."},
    };
    for (const auto& [reason, said] : cases) {
        UninstallReport report;
        report.failed = {{Step::home, reason}};
        EXPECT_EQ(report.leftForYou("~/.zumbrel", false),
                  (std::vector<std::string>{"Couldn't move ~/.zumbrel to the Trash: " + said +
                                            " Run uninstall again to finish."}))
            << reason;
    }
}

// Checks that installedApp accepts an app directly in /Applications or in the home's Applications
// folder, and that appBundle finds the bundle from the path of the helper inside it. The test
// creates none of these paths.
TEST(UninstallPaths, InstalledAppAndTheBundleOfTheHelper) {
    const fs::path home = "/home/ann";
    EXPECT_EQ(Uninstaller::installedApp("/Applications/Zumbrel.app", home), fs::path("/Applications/Zumbrel.app"));
    // The path comes back as it was given: fs::path treats one with a trailing slash as different
    // from one without, so this would fail if the slash were removed.
    EXPECT_EQ(Uninstaller::installedApp("/Applications/Zumbrel.app/", home), fs::path("/Applications/Zumbrel.app/"));
    EXPECT_EQ(Uninstaller::installedApp("/home/ann/Applications/Zumbrel.app", home),
              fs::path("/home/ann/Applications/Zumbrel.app"));
    EXPECT_EQ(Uninstaller::installedApp("/home/ann/Applications/Zumbrel.app", "/home/ann/"),
              fs::path("/home/ann/Applications/Zumbrel.app"));
    // One folder deeper than Applications doesn't count as installed, and neither does a build
    // tree.
    EXPECT_EQ(Uninstaller::installedApp("/Applications/Tools/Zumbrel.app", home), std::nullopt);
    EXPECT_EQ(Uninstaller::installedApp("/work/main/build/Zumbrel.app", home), std::nullopt);
    // Catches a comparison that joins the home and "Applications" without a separator.
    EXPECT_EQ(Uninstaller::installedApp("/home/annApplications/Zumbrel.app", home), std::nullopt);

    // Contents/Helpers/zumbrel is taken off the end, which leaves the bundle.
    EXPECT_EQ(Uninstaller::appBundle("/Applications/Zumbrel.app/Contents/Helpers/zumbrel"),
              fs::path("/Applications/Zumbrel.app"));
    EXPECT_EQ(Uninstaller::appBundle("/usr/local/bin/zumbrel"), std::nullopt);
    // The names have to match exactly, including case, and the program has to be the one in
    // Helpers: the bundle's main program in Contents/MacOS gives nothing.
    EXPECT_EQ(Uninstaller::appBundle("/x/Zumbrel.App/Contents/Helpers/zumbrel"), std::nullopt);
    EXPECT_EQ(Uninstaller::appBundle("/x/Zumbrel.app/contents/Helpers/zumbrel"), std::nullopt);
    EXPECT_EQ(Uninstaller::appBundle("/x/Zumbrel.app/Contents/MacOS/Zumbrel"), std::nullopt);
}

TEST(UninstallPaths, RealPathInsideAndDeepestLink) {
    testing::TempDir tmp;
    // The temporary folder may itself be reached through a link, as it is on macOS. Without the
    // canonical form, the expected paths below would differ from the resolved ones.
    const fs::path base = fs::canonical(tmp.path());
    fs::create_directories(base / "real/inner");
    fs::create_directory_symlink(base / "real", base / "abs");        // absolute target
    fs::create_directory_symlink("real/inner", base / "rel");         // relative target
    fs::create_symlink("loop-b", base / "loop-a");
    fs::create_symlink("loop-a", base / "loop-b");

    // The link is replaced by its target, and the part that doesn't exist is kept as it is, so a
    // path can be resolved before anything is created there.
    EXPECT_EQ(Uninstaller::realPath(base / "abs/inner/missing/x"), (base / "real/inner/missing/x").string());
    // ".." of the path itself is removed as text first; one in a link's target is taken after the
    // link's folder.
    EXPECT_EQ(Uninstaller::realPath(base / "rel/../y"), (base / "y").string());
    // rel leads to real/inner, and the ".." after it goes up from there to real, so up/z becomes
    // real/z. Removing the ".." as text would have given z directly under base.
    fs::create_directory_symlink("rel/..", base / "up");
    EXPECT_EQ(Uninstaller::realPath(base / "up/z"), (base / "real/z").string());
    EXPECT_EQ(Uninstaller::realPath(base / "./abs/./inner/"), (base / "real/inner").string());
    EXPECT_EQ(Uninstaller::realPath("/"), "/");
    // The root is its own parent, so ".." can't lead above it.
    EXPECT_EQ(Uninstaller::realPath("/.."), "/");
    // A loop stops being followed after 40 links and still gives a path.
    const std::string looped = Uninstaller::realPath(base / "loop-a/z");
    // The test accepts either of the two names, since which one is left depends on how the links
    // are counted.
    EXPECT_TRUE(looped.starts_with(base.string() + "/loop-")) << looped;
    EXPECT_TRUE(looped.ends_with("/z")) << looped;

    const auto id = Uninstaller::fileID((base / "real").string());
    // Fatal, because the checks below rely on having an identity; without one they would test the
    // comparison by text.
    ASSERT_TRUE(id);
    EXPECT_EQ(Uninstaller::fileID((base / "abs").string()), id);  // links followed
    EXPECT_EQ(Uninstaller::fileID((base / "none").string()), std::nullopt);
    const std::string home = (base / "real").string();
    EXPECT_TRUE(Uninstaller::isInside(home + "/inner/missing", id, home));
    EXPECT_TRUE(Uninstaller::isInside((base / "abs/inner").string(), id, home));  // by identity, through a link
    // Shares its first letters with the home but is a neighbour of it, so a bare prefix comparison
    // would be wrong here.
    EXPECT_FALSE(Uninstaller::isInside((base / "realer").string(), id, home));
    EXPECT_FALSE(Uninstaller::isInside(base.string(), id, home));
    // With no identity, the text of the paths decides, and the home counts as inside itself.
    EXPECT_TRUE(Uninstaller::isInside(home, std::nullopt, home));
    EXPECT_TRUE(Uninstaller::isInside(home + "/x", std::nullopt, home));
    EXPECT_FALSE(Uninstaller::isInside(home + "er/x", std::nullopt, home));

    // The link is returned under its own path and not as its target, so a message can name what
    // the user would find there.
    EXPECT_EQ(Uninstaller::deepestLink(base / "abs/inner/x"), (base / "abs").string());
    EXPECT_EQ(Uninstaller::deepestLink(base / "real/inner/x"), std::nullopt);
    fs::create_directory_symlink(base / "real", base / "real/inner/back");
    // Both abs and back are links on this path, and the one further down is returned. It is
    // spelled the way the path reached it, through abs, and the trailing slash makes no
    // difference.
    EXPECT_EQ(Uninstaller::deepestLink(base / "abs/inner/back/x/"), (base / "abs/inner/back").string());
}

}  // namespace
}  // namespace zumbrel
