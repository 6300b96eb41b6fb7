/*
 * Exercises the hub that gathers the conversation folders of several profiles under one history
 * folder and leaves links in their place. The first fixture covers where the hub lies and when a
 * profile counts as linked, without moving anything. The second runs `link` on real folders:
 * conversations go from the profile, through a staging folder beside the original, into the hub,
 * and a link then replaces the original folder. Most of these tests compare whole folder trees
 * before and after, so an unwanted side effect shows up as well. Replaced rename functions stand
 * in for a busy tool and for a second file system.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/model/ToolFolders.hpp"
#include "core/platform/Files.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/SessionHub.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Every item below `root`: "dir", "link:<target>" or "file:<bytes>", by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> items;
    // The iterator would throw on a missing root, so that case yields an empty map. Two missing
    // trees therefore compare equal.
    if (!fs::exists(fs::symlink_status(root))) return items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        // Links are tested first because `is_directory` follows them; a link to a folder would
        // otherwise be listed as "dir". The iterator does not descend into linked folders by
        // default.
        if (it->is_symlink()) items[relative] = "link:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) items[relative] = "dir";
        else items[relative] = "file:" + readFile(it->path());
    }
    return items;
}

class SessionHubTest : public ::testing::Test {
protected:
    // Nothing prepares the home here, so whatever appears below it was created by the code under
    // test. `paths` and `hub` build on the members before them, so the order of declaration
    // matters.
    TempDir dir;
    ZumbrelPaths paths{dir / "home", RealUser{dir / "user", "/bin/sh", "tester"}};
    SessionHub hub{paths};

    Profile profile(Provider provider, const fs::path& folder) const {
        return Profile::make(provider, "work", "Work", ProfileHome::makePath(folder.string()), ProfileState::active,
                             false, Time{});
    }

    // Links every conversation folder of the tool in `folder` to the hub.
    void linkAll(Provider provider, const fs::path& folder) const {
        fs::create_directories(folder);
        // The targets are the hub's full paths and need not exist, because creating a symbolic
        // link does not check its target.
        for (const auto& name : provider::conversationFolders(provider))
            fs::create_directory_symlink(hub.root(provider) / name, folder / name);
    }
};

TEST_F(SessionHubTest, RootIsTheToolsCommandNameUnderHistory) {
    EXPECT_EQ(hub.root(Provider::claude), dir / "home" / "history" / "claude");
    EXPECT_EQ(hub.root(Provider::codex), dir / "home" / "history" / "codex");
    EXPECT_EQ(hub.root(Provider::antigravity), dir / "home" / "history" / "agy");
    // Asking for a root only computes a path; it must not create the home.
    EXPECT_FALSE(fs::exists(dir / "home"));
}

// Each case starts from a fully linked profile and spoils a single folder, so one wrong entry
// among the three is enough to make the profile unlinked.
TEST_F(SessionHubTest, LinkedOnlyWhenEveryFolderPointsAtItsHubFolder) {
    const fs::path folder = dir / "profiles" / "work";
    EXPECT_FALSE(hub.isLinked(profile(Provider::claude, folder))) << "nothing there";

    linkAll(Provider::claude, folder);
    EXPECT_TRUE(hub.isLinked(profile(Provider::claude, folder))) << "links may dangle";

    // `spoil` is a plain function pointer, so the lambdas cannot capture anything; the hub and the
    // folder are passed in instead.
    struct Case {
        const char* name;
        void (*spoil)(const SessionHub&, const fs::path&);
    };
    // The link's stored text counts, not only where it leads. From `profiles/work`, the relative
    // target `../../home/history/claude/projects` reaches the right hub folder, and so does the
    // path with a trailing slash, yet both count as not linked.
    const Case cases[] = {
        {"one folder missing", [](const SessionHub&, const fs::path& f) { fs::remove(f / "session-env"); }},
        {"a real folder", [](const SessionHub&, const fs::path& f) {
             fs::remove(f / "file-history");
             fs::create_directory(f / "file-history");
         }},
        {"a link elsewhere", [](const SessionHub& h, const fs::path& f) {
             fs::remove(f / "projects");
             fs::create_directory_symlink(h.root(Provider::codex) / "projects", f / "projects");
         }},
        {"same place, other spelling", [](const SessionHub& h, const fs::path& f) {
             fs::remove(f / "projects");
             fs::create_directory_symlink(h.root(Provider::claude).string() + "/projects/", f / "projects");
         }},
        {"a relative link", [](const SessionHub&, const fs::path& f) {
             fs::remove(f / "projects");
             fs::create_directory_symlink("../../home/history/claude/projects", f / "projects");
         }},
    };
    for (const auto& c : cases) {
        // Rebuilds the folder for every case, so that damage from one case cannot explain the
        // result of the next.
        fs::remove_all(folder);
        linkAll(Provider::claude, folder);
        c.spoil(hub, folder);
        EXPECT_FALSE(hub.isLinked(profile(Provider::claude, folder))) << c.name;
    }
}

TEST_F(SessionHubTest, CodexNeedsSessionsAndAntigravityNeedsNothing) {
    const fs::path folder = dir / "codex-work";
    fs::create_directories(folder);
    EXPECT_FALSE(hub.isLinked(profile(Provider::codex, folder)));
    linkAll(Provider::codex, folder);
    EXPECT_TRUE(hub.isLinked(profile(Provider::codex, folder)));

    // This profile's folder was never created. With no conversation folders to check, the profile
    // counts as linked anyway.
    EXPECT_TRUE(hub.isLinked(profile(Provider::antigravity, dir / "agy-work")));
}

// A default home is unlinked for every provider, including Antigravity, which counts as linked as
// soon as it has a folder home.
TEST_F(SessionHubTest, DefaultSetupIsNeverLinked) {
    for (const Provider provider : provider::allCases) {
        const auto p = Profile::make(provider, "main", "Main", ProfileHome::makeDefault(), ProfileState::active,
                                     false, Time{});
        EXPECT_FALSE(hub.isLinked(p)) << provider::rawValue(provider);
    }
}

// A home with a Claude and a Codex profile in folders Zumbrel owns.
class SessionHubLinkTest : public ::testing::Test {
protected:
    // Links in these tests carry absolute paths below this folder, so expected link texts must be
    // built from `dir` or `paths`.
    TempDir dir;
    ZumbrelPaths paths{dir / "home", RealUser{dir / "user", "/bin/sh", "tester"}};
    SessionHub hub{paths};

    // `link` acts only on a profile whose home is exactly this path for its own provider and slug.
    // Tests that expect a move must therefore place their files below it.
    fs::path folder(Provider provider, const std::string& slug = "work") const {
        return paths.profiles() / std::string(provider::rawValue(provider)) / slug;
    }
    // The same slug goes into the profile and its folder. If the two differed, `link` would leave
    // the folder alone and the test would see no move.
    Profile profile(Provider provider, const std::string& slug = "work") const {
        return Profile::make(provider, slug, slug, ProfileHome::makePath(folder(provider, slug).string()),
                             ProfileState::active, false, Time{});
    }
    fs::path hubFolder(Provider provider, const std::string& name) const { return hub.root(provider) / name; }

    // The HubError `link` throws, or none.
    static std::optional<HubError> linkError(const SessionHub& h, const Profile& p) {
        // Only a HubError becomes a value. Any other exception passes through and fails the test,
        // so an unexpected file system failure is not mistaken for a refusal.
        try {
            h.link(p);
        } catch (const HubError& e) {
            return e;
        }
        return std::nullopt;
    }
};

// Follows one profile through a first link, a repeated link and the arrival of a second profile.
TEST_F(SessionHubLinkTest, MovesConversationsIntoTheHubAndLinksBackOnce) {
    const fs::path f = folder(Provider::claude);
    writeFile(f / "projects" / "a" / "x.jsonl", "x");
    writeFile(f / "projects" / ".hidden", "h");
    // The target does not exist. The entry must arrive in the hub as the same link, neither
    // followed nor dropped.
    fs::create_directory_symlink(dir / "elsewhere", f / "projects" / "a" / "shortcut");
    writeFile(f / "settings.json", "{}");

    hub.link(profile(Provider::claude));

    // The profile had only `projects`, yet the hub also gets empty `file-history` and
    // `session-env` folders, so that all three links lead somewhere. `settings.json` is no
    // conversation folder and stays in the profile.
    EXPECT_EQ(tree(hub.root(Provider::claude)),
              (std::map<std::string, std::string>{
                  {"file-history", "dir"},
                  {"projects", "dir"},
                  {"projects/.hidden", "file:h"},
                  {"projects/a", "dir"},
                  {"projects/a/shortcut", "link:" + (dir / "elsewhere").string()},
                  {"projects/a/x.jsonl", "file:x"},
                  {"session-env", "dir"},
              }));
    EXPECT_EQ(tree(f), (std::map<std::string, std::string>{
                           {"file-history", "link:" + hubFolder(Provider::claude, "file-history").string()},
                           {"projects", "link:" + hubFolder(Provider::claude, "projects").string()},
                           {"session-env", "link:" + hubFolder(Provider::claude, "session-env").string()},
                           {"settings.json", "file:{}"},
                       }));
    EXPECT_TRUE(hub.isLinked(profile(Provider::claude)));
    EXPECT_TRUE(fs::exists(paths.state() / "session-hub.lock"));

    // A second run changes nothing, and a second profile's conversations join the same folders.
    const auto before = tree(dir.path());
    // An already linked profile must pass through unchanged; the comparison covers the whole
    // temporary folder, including the lock and the hub.
    hub.link(profile(Provider::claude));
    EXPECT_EQ(tree(dir.path()), before);

    // This profile brings a folder `b` while the hub already holds `a`. Existing hub folders are
    // merged into, not replaced.
    writeFile(folder(Provider::claude, "home") / "projects" / "b" / "y.jsonl", "y");
    hub.link(profile(Provider::claude, "home"));
    EXPECT_EQ(readFile(hubFolder(Provider::claude, "projects") / "b" / "y.jsonl"), "y");
    EXPECT_EQ(readFile(hubFolder(Provider::claude, "projects") / "a" / "x.jsonl"), "x");
    EXPECT_TRUE(hub.isLinked(profile(Provider::claude, "home")));
}

TEST_F(SessionHubLinkTest, LeavesEveryFolderThatIsNotZumbrelsOwnAlone) {
    // The tool's own default folder, given as a folder home, and any other folder of the user's.
    const fs::path toolDefault = dir / "user" / ".claude";
    writeFile(toolDefault / "projects" / "a" / "x.jsonl", "x");
    // Ownership depends on the home's path together with the profile's provider and slug. In the
    // last case the path is `claude/work` but the slug is `other`, so even a folder below
    // `profiles` is left alone.
    const Profile cases[] = {
        Profile::make(Provider::claude, "main", "Main", ProfileHome::makeDefault(), ProfileState::active, false,
                      Time{}),
        Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath(toolDefault.string()),
                      ProfileState::active, false, Time{}),
        // The right folder under another profile's name.
        Profile::make(Provider::claude, "other", "Other",
                      ProfileHome::makePath(folder(Provider::claude).string()), ProfileState::active, false, Time{}),
    };
    // Taken over the whole temporary folder, so a lock file or an empty hub folder would also
    // count as a change.
    const auto before = tree(dir.path());
    for (const auto& p : cases) {
        EXPECT_NO_THROW(hub.link(p)) << p.id;
        EXPECT_EQ(tree(dir.path()), before) << p.id;
    }
    EXPECT_FALSE(fs::exists(paths.state() / "session-hub.lock")) << "no lock taken";
}

TEST_F(SessionHubLinkTest, AntigravityTakesTheLockAndMovesNothing) {
    // The profile's folder does not exist and there is nothing to move, but its home is one
    // Zumbrel owns. So `link` gets as far as taking the lock, unlike for the homes it leaves
    // alone, and still creates no history folder.
    hub.link(profile(Provider::antigravity));
    EXPECT_TRUE(fs::exists(paths.state() / "session-hub.lock"));
    EXPECT_FALSE(fs::exists(paths.history()));
    EXPECT_TRUE(hub.isLinked(profile(Provider::antigravity)));
}

// The sentences are compared in full because users read them as they stand. In the last case the
// line break and the escape character each become one `?`, while the printable `[2J` after the
// escape stays.
TEST_F(SessionHubLinkTest, ErrorsSayWhatToDoInTheUsersWords) {
    const ProfileID id("claude-work");
    const struct {
        HubError error;
        const char* sentence;
    } cases[] = {
        {HubError::duplicate(id, "-Users-me-app/4f1c.jsonl"),
         "claude-work and the session hub both have -Users-me-app/4f1c.jsonl. Nothing was overwritten; move one of "
         "them away and try again."},
        {HubError::unexpected(id, "/p/sessions"),
         "claude-work has an unexpected file at /p/sessions, where its sessions folder should be. Move it away and "
         "try again."},
        {HubError::leftover(id, "/p/projects.migrating"),
         "claude-work's sessions moved, but /p/projects.migrating isn't empty, so it was kept. Check what's in it, "
         "then try again."},
        {HubError::linkedElsewhere("/h/history", "/mnt/x"),
         "/h/history is a link to /mnt/x, so Zumbrel won't move conversations through it. Put the folder back in "
         "place (or copy what you need from /mnt/x), then try again."},
        // A file name's line break or escape character cannot break the message.
        {HubError::unexpected(id, "/p/ses\nsions\x1b[2J"),
         "claude-work has an unexpected file at /p/ses?sions?[2J, where its sessions folder should be. Move it "
         "away and try again."},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(c.error.what()), c.sentence);
    // Equality covers the kind of error as well as its details, which lets other tests compare a
    // caught error with an expected one.
    EXPECT_EQ(HubError::duplicate(id, "a"), HubError::duplicate(id, "a"));
    EXPECT_FALSE(HubError::duplicate(id, "a") == HubError::unexpected(id, "a"));
}

// `w.jsonl` has no counterpart in the hub and would move first. It must still be in the profile
// afterwards, which shows that collisions are looked for before the first move, not met halfway.
TEST_F(SessionHubLinkTest, ADuplicateStopsBeforeAnythingMoves) {
    const fs::path f = folder(Provider::claude);
    writeFile(f / "projects" / "a" / "w.jsonl", "mine, moves first in order");
    writeFile(f / "projects" / "a" / "x.jsonl", "mine");
    writeFile(hubFolder(Provider::claude, "projects") / "a" / "x.jsonl", "hub's");
    const auto profiles = tree(paths.profiles());
    const auto history = tree(paths.history());

    const auto error = linkError(hub, profile(Provider::claude));
    ASSERT_TRUE(error);
    // The path is given relative to the conversation folder, so it reads `a/x.jsonl` without
    // `projects`.
    EXPECT_EQ(*error, HubError::duplicate(ProfileID("claude-work"), "a/x.jsonl"));
    EXPECT_EQ(std::string(error->what()),
              "claude-work and the session hub both have a/x.jsonl. Nothing was overwritten; move one of them away "
              "and try again.");
    EXPECT_EQ(tree(paths.profiles()), profiles) << "both files untouched, nothing staged, no link";
    EXPECT_EQ(tree(paths.history()), history);
}

// A plain file in the folder's place is neither moved nor replaced by a link. The error names its
// full path so the user can find it.
TEST_F(SessionHubLinkTest, RefusesAFileWhereTheSessionsFolderShouldBe) {
    writeFile(folder(Provider::codex) / "sessions", "not a folder");
    const auto error = linkError(hub, profile(Provider::codex));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, HubError::unexpected(ProfileID("codex-work"), (folder(Provider::codex) / "sessions").string()));
    EXPECT_EQ(readFile(folder(Provider::codex) / "sessions"), "not a folder");
}

// An existing link holds no conversations of its own, so it is swapped for the hub's link. What
// lies behind the old one is not brought into the hub and stays where it was.
TEST_F(SessionHubLinkTest, ReplacesALinkToAnotherPlaceWithoutTouchingThatPlace) {
    const fs::path other = dir / "other-sessions";
    writeFile(other / "old.jsonl", "old");
    fs::create_directories(folder(Provider::codex));
    fs::create_directory_symlink(other, folder(Provider::codex) / "sessions");

    hub.link(profile(Provider::codex));
    EXPECT_EQ(fs::read_symlink(folder(Provider::codex) / "sessions"), hubFolder(Provider::codex, "sessions"));
    EXPECT_EQ(readFile(other / "old.jsonl"), "old");
    EXPECT_FALSE(fs::exists(hubFolder(Provider::codex, "sessions") / "old.jsonl"));
}

TEST_F(SessionHubLinkTest, FinishesAnInterruptedMoveFromItsStagingFolder) {
    const fs::path f = folder(Provider::claude);
    // The staging name is the conversation folder's name plus `.migrating`, in the same profile.
    // Here `projects` itself is absent, as after a run that stopped once the folder had been
    // renamed.
    const fs::path staging = f / "projects.migrating";
    writeFile(staging / "a" / "x.jsonl", "x");
    writeFile(staging / "b" / "y.jsonl", "y");
    writeFile(hubFolder(Provider::claude, "projects") / "b" / "y.jsonl", "someone else's y");

    // The staged y collides with a different file: x is in the hub, y stays staged, no link yet.
    const auto error = linkError(hub, profile(Provider::claude));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, HubError::duplicate(ProfileID("claude-work"), "b/y.jsonl"));
    EXPECT_EQ(readFile(hubFolder(Provider::claude, "projects") / "a" / "x.jsonl"), "x");
    EXPECT_EQ(readFile(staging / "b" / "y.jsonl"), "y");
    // `symlink_status` does not follow links, so this would notice even a dangling one. A link
    // made now would make the profile look finished while `y` was still staged.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f / "projects")));

    // Once the user moves one of them away, the next run finishes the move and links the folder.
    fs::remove(hubFolder(Provider::claude, "projects") / "b" / "y.jsonl");
    // Only `y` is left to move: `x` reached the hub in the failed run, and its presence there must
    // not count as a collision.
    hub.link(profile(Provider::claude));
    EXPECT_EQ(readFile(hubFolder(Provider::claude, "projects") / "b" / "y.jsonl"), "y");
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
    EXPECT_TRUE(hub.isLinked(profile(Provider::claude)));
}

// A staging folder that is a link could draw conversations from, or put them into, a place outside
// the profile. The run must stop before `a.jsonl` leaves `projects`.
TEST_F(SessionHubLinkTest, NeverMovesThroughALinkedStagingFolder) {
    const fs::path f = folder(Provider::claude);
    writeFile(dir / "elsewhere" / "z.jsonl", "z");
    writeFile(f / "projects" / "a.jsonl", "a");
    fs::create_directory_symlink(dir / "elsewhere", f / "projects.migrating");
    // Limited to the profiles, because a lock file elsewhere in the home would be no concern of
    // this test.
    const auto before = tree(dir.path() / "home" / "profiles");

    const auto error = linkError(hub, profile(Provider::claude));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, HubError::linkedElsewhere((f / "projects.migrating").string(), (dir / "elsewhere").string()));
    EXPECT_EQ(tree(dir.path() / "home" / "profiles"), before);
    EXPECT_EQ(readFile(dir / "elsewhere" / "z.jsonl"), "z");
}

TEST_F(SessionHubLinkTest, KeepsAStagingFolderThatGotNewContentAndFinishesItNextTime) {
    const fs::path f = folder(Provider::codex);
    writeFile(f / "sessions" / "2025" / "r.jsonl", "r");
    const fs::path staging = f / "sessions.migrating";
    // The tool writes a new file into the folder while its files are being moved.
    const SessionHub busy(paths, FileMove([&](const fs::path& from, const fs::path& to) {
        writeFile(staging / "2025" / "late.jsonl", "late");
        return FileMove::renameNoReplace(from, to);
    }));

    const auto error = linkError(busy, profile(Provider::codex));
    ASSERT_TRUE(error);
    // The error names the inner folder `2025`, which still holds `late.jsonl`, not the staging
    // folder above it. The late file is kept, since deleting a folder that is not empty would lose
    // it.
    EXPECT_EQ(*error, HubError::leftover(ProfileID("codex-work"), (staging / "2025").string()));
    EXPECT_EQ(readFile(hubFolder(Provider::codex, "sessions") / "2025" / "r.jsonl"), "r");

    // Uses the ordinary hub, whose moves add no files, so the staging folder can be emptied and
    // removed this time.
    hub.link(profile(Provider::codex));
    EXPECT_EQ(readFile(hubFolder(Provider::codex, "sessions") / "2025" / "late.jsonl"), "late");
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
    EXPECT_TRUE(hub.isLinked(profile(Provider::codex)));
}

TEST_F(SessionHubLinkTest, MovesAcrossFileSystemsByCopyingAndResumesAnInterruptedCopy) {
    // Fails the way rename does between two file systems, with -1 and `EXDEV`. Every move through
    // it must fall back to copying and then removing the original.
    const FileMove acrossVolumes([](const fs::path&, const fs::path&) {
        errno = EXDEV;
        return -1;
    });
    const SessionHub remote(paths, acrossVolumes);
    const fs::path f = folder(Provider::claude);
    writeFile(f / "projects" / "a" / "x.jsonl", "x");
    fs::permissions(f / "projects" / "a" / "x.jsonl", fs::perms(0640));
    // The target is relative and must be copied as text; resolving it would tie the hub's entry to
    // the old folder.
    fs::create_symlink("x.jsonl", f / "projects" / "a" / "latest");
    writeFile(f / "file-history" / "h", "h");
    // An earlier copy reached the hub, but the staged original was not removed yet.
    writeFile(f / "session-env.migrating" / "e", "env");
    // Both sides hold the same bytes, so this counts as a finished copy and only the staged
    // original has to go. In the interrupted move above, different bytes under one name were a
    // duplicate instead.
    writeFile(hubFolder(Provider::claude, "session-env") / "e", "env");
    // An earlier copy of another staged file stopped halfway, under its temporary name.
    writeFile(f / "session-env.migrating" / "g", "whole");
    // A temporary copy is named with a dot, the final name, an identifier and `.moving`. This one
    // holds `wh`, the first two bytes of `whole`; it must vanish, and `g` must be copied again in
    // full.
    writeFile(hubFolder(Provider::claude, "session-env") / ".g.0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.moving", "wh");

    remote.link(profile(Provider::claude));

    const fs::path projects = hubFolder(Provider::claude, "projects");
    EXPECT_EQ(readFile(projects / "a" / "x.jsonl"), "x");
    // A copy gets its permissions from the process's defaults unless they are carried over, so an
    // unusual mode like 0640 shows that they were.
    EXPECT_EQ(fs::status(projects / "a" / "x.jsonl").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::read_symlink(projects / "a" / "latest"), "x.jsonl");
    EXPECT_EQ(readFile(hubFolder(Provider::claude, "file-history") / "h"), "h");
    // Comparing the whole tree matters here: a leftover temporary copy would appear as a third
    // entry.
    EXPECT_EQ(tree(hubFolder(Provider::claude, "session-env")),
              (std::map<std::string, std::string>{{"e", "file:env"}, {"g", "file:whole"}}));
    EXPECT_EQ(tree(f), (std::map<std::string, std::string>{
                           {"file-history", "link:" + hubFolder(Provider::claude, "file-history").string()},
                           {"projects", "link:" + projects.string()},
                           {"session-env", "link:" + hubFolder(Provider::claude, "session-env").string()},
                       }))
        << "no staging folder or temporary copy left";
}

TEST_F(SessionHubLinkTest, ACallerHoldingTheHubLockLinksWithoutTakingItAgain) {
    writeFile(folder(Provider::codex) / "sessions" / "r.jsonl", "r");
    // The zero timeout means no waiting for the lock. `held` stays in scope to the end of the
    // test, so both calls to `linkUnderLock` run while the lock is taken.
    const UniqueFd held = FileLock::acquire(hub.lockPath(), std::chrono::seconds(0));
    const auto start = std::chrono::steady_clock::now();
    hub.linkUnderLock(profile(Provider::codex));
    // The steady clock is immune to changes of the system time. Trying to take the held lock again
    // would mean waiting, which this bound is there to catch.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "did not wait for the lock";
    EXPECT_EQ(readFile(hubFolder(Provider::codex, "sessions") / "r.jsonl"), "r");
    EXPECT_TRUE(hub.isLinked(profile(Provider::codex)));

    // The same rule as `link`: a folder that is not Zumbrel's own is left alone.
    const fs::path mine = dir / "mine";
    writeFile(mine / "sessions" / "s.jsonl", "s");
    hub.linkUnderLock(Profile::make(Provider::codex, "mine", "Mine", ProfileHome::makePath(mine.string()),
                                    ProfileState::active, false, Time{}));
    EXPECT_EQ(readFile(mine / "sessions" / "s.jsonl"), "s");
}

// Goes from no link, through a link at the deepest level, to one at the top, and checks which
// providers each affects.
TEST_F(SessionHubLinkTest, LinkedFolderNamesTheFirstLinkOnTheWayToTheHub) {
    EXPECT_FALSE(hub.linkedFolder(Provider::claude));

    fs::create_directories(dir / "store" / "claude" / "projects");
    fs::create_directories(paths.history() / "codex");
    fs::create_directory_symlink(dir / "store" / "claude" / "projects", paths.history() / "codex" / "sessions");
    // The link sits inside Codex's own hub folder, so the other providers are not affected. The
    // error carries both the link's path and its target.
    EXPECT_EQ(hub.linkedFolder(Provider::codex),
              HubError::linkedElsewhere((paths.history() / "codex" / "sessions").string(),
                                        (dir / "store" / "claude" / "projects").string()));
    EXPECT_FALSE(hub.linkedFolder(Provider::claude));
    EXPECT_FALSE(hub.linkedFolder(Provider::antigravity));

    // Now `history` itself is the link, and it lies on the way to every provider's folder. Even
    // Antigravity, which has no conversation folders, gets the error.
    fs::remove_all(paths.history());
    fs::create_directory_symlink(dir / "store", paths.history());
    for (const Provider provider : provider::allCases)
        EXPECT_EQ(hub.linkedFolder(provider),
                  HubError::linkedElsewhere(paths.history().string(), (dir / "store").string()))
            << provider::rawValue(provider);
}

TEST_F(SessionHubLinkTest, FilesListsEveryNonFolderEntrySortedWithoutFollowingLinks) {
    const fs::path root = dir / "r";
    writeFile(root / "b" / "c.jsonl", "");
    writeFile(root / ".hidden", "");
    writeFile(root / "a.jsonl", "");
    fs::create_directories(root / "empty");
    // Listed under its own name only. If the link were followed, `c.jsonl` would turn up a second
    // time below `link-to-folder`.
    fs::create_directory_symlink(dir / "r" / "b", root / "link-to-folder");
    fs::create_symlink(dir / "nowhere", root / "dangling");
    ASSERT_EQ(::mkfifo((root / "b" / "pipe").c_str(), 0600), 0);

    // The order is that of the whole relative path as a string, so `.hidden` comes before
    // `a.jsonl` and `b/pipe` before `dangling`. The folder `empty` does not appear, as it holds no
    // entry to list.
    EXPECT_EQ(SessionHub::files(root), (std::vector<std::string>{".hidden", "a.jsonl", "b/c.jsonl", "b/pipe",
                                                                 "dangling", "link-to-folder"}));
    // A missing root is an error rather than an empty list, so a caller can tell it from a folder
    // without files.
    EXPECT_THROW(SessionHub::files(dir / "missing"), FileSystemError);
}

}  // namespace
}  // namespace zumbrel
