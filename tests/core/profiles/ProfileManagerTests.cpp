/*
 * Checks how ProfileManager creates, adopts, activates, renames, hides, pins and discards
 * profiles, using real files in a temporary folder and a fake process table. The tests call the
 * manager and then read the configuration, the profile folders or logins.json back from disk, so
 * they judge what was persisted and not only what was returned. Many refusals are followed by a
 * check that nothing changed, because the order of the manager's checks and the undoing of
 * half-done work are part of what is tested. The lock folder is static state, set before each test
 * and reset after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Slug.hpp"
#include "core/platform/Files.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StoreError.hpp"
#include "support/FakeProcesses.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeProcessTable;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Noon on 1 May 2025. The manager's clock returns this constant, so createdAt can be compared
// exactly.
const Time created = Time(std::chrono::sys_days(std::chrono::year{2025} / 5 / 1)) + 12h;

class ProfileManagerTest : public ::testing::Test {
protected:
    // The base folder belongs to the OperationLock class and not to one lock, so it must be set
    // before a test takes a lock and reset afterwards, or it would carry over into the next test
    // in this process.
    void SetUp() override { OperationLock::useBaseFolder(tmp / "run"); }
    void TearDown() override { OperationLock::useBaseFolder(std::nullopt); }

    // Loads the file anew on each call, so an assertion sees the state after the latest manager
    // call.
    ZumbrelConfig config() const { return ConfigStore(paths).load(); }
    std::optional<Profile> stored(const std::string& id) const { return config().profile(ProfileID(id)); }
    // A profile written straight into the configuration.
    void store(Profile profile) const {
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(std::move(profile)); });
    }
    // The name is "Work" whatever the slug; the id follows the slug, so "mine" is stored as
    // claude-mine. The folder may lie outside the profiles folder, which createPending would not
    // produce.
    Profile pendingAt(const std::string& slug, const fs::path& folder) const {
        return Profile::make(Provider::claude, slug, "Work", ProfileHome::makePath(folder.string()),
                             ProfileState::pending, false, created);
    }
    // Directory order is unspecified, so a comparison with more than one expected name would have
    // to sort first. Dotfiles are included.
    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }

    // Members are initialised in this order: paths is built from tmp, and manager from paths and
    // inspector. Moving one up would use a member before it exists.
    TempDir tmp;
    ZumbrelPaths paths{tmp / "home", RealUser{tmp / "me", "/bin/sh", "me"}};
    // Shared with the manager, so a test can start, end or replace a process by editing the table
    // after the manager was built.
    std::shared_ptr<FakeProcessTable> inspector = std::make_shared<FakeProcessTable>();
    ProfileManager manager{paths, inspector, [] { return created; }};
};

TEST_F(ProfileManagerTest, NewCodexProfileGetsAFolderWithOnlyItsCredentialSetting) {
    const Profile profile = manager.createPending(Provider::codex, "Home", "home");
    const fs::path folder = paths.profiles() / "codex" / "home";

    EXPECT_EQ(profile.id, ProfileID("codex-home"));
    EXPECT_EQ(profile.provider, Provider::codex);
    EXPECT_EQ(profile.name, "Home");
    EXPECT_EQ(profile.home, ProfileHome::makePath(folder.string()));
    EXPECT_EQ(profile.state, ProfileState::pending);
    EXPECT_FALSE(profile.hidden);
    EXPECT_EQ(profile.createdAt, created);
    EXPECT_FALSE(profile.account);
    EXPECT_EQ(stored("codex-home"), profile);

    EXPECT_EQ(entries(folder), std::vector<std::string>{"config.toml"});
    const std::string toml = readFile(folder / "config.toml");
    EXPECT_EQ(toml, "cli_auth_credentials_store = \"file\"\n");
    // 26 characters of key, 3 for the spaced equals sign, 6 for the quoted value and 1 newline
    // make 36.
    EXPECT_EQ(toml.size(), 36u);
    EXPECT_TRUE(paths.owns(profile));
}

TEST_F(ProfileManagerTest, NewClaudeProfileGetsAnEmptyFolderAndAnEmptyOneIsReused) {
    const fs::path folder = paths.profiles() / "claude" / "work";
    // Appending an empty path adds a trailing separator, and path equality is lexical, so
    // ".../work/" and ".../work" differ. homeDirectory returns the first form, while the stored
    // home checked below has no separator at the end. The call also works before the folder
    // exists.
    EXPECT_EQ(manager.homeDirectory(Provider::claude, "work"), folder / "");
    fs::create_directories(folder);
    const Profile profile = manager.createPending(Provider::claude, "Work", "work");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(*profile.home.path(), folder.string());
}

TEST_F(ProfileManagerTest, AntigravityCannotHaveAPendingProfile) {
    // Caught by hand instead of with EXPECT_THROW so that the error's value can be compared, not
    // just its type.
    try {
        (void)manager.createPending(Provider::antigravity, "Main", "main");
        FAIL();
    } catch (const ProfileError& error) {
        EXPECT_EQ(error, ProfileError::singleProfileOnly(Provider::antigravity));
    }
    // Not even the root folder exists, so the refusal came before the configuration or a profile
    // folder was written.
    EXPECT_FALSE(fs::exists(paths.root()));
}

TEST_F(ProfileManagerTest, LinksOnTheWayToTheFolderAreRefused) {
    fs::create_directories(tmp / "elsewhere");
    struct Case {
        fs::path link;
        std::string target;
    };
    // Every level is covered: the profiles folder, the tool's folder and the profile's own. The
    // relative target shows that the error reports the link's text as written, not resolved.
    const std::vector<Case> cases = {
        {paths.profiles(), (tmp / "elsewhere").string()},
        {paths.profiles() / "codex", "../../elsewhere"},
        // The folder itself, also when the link dangles.
        {paths.profiles() / "codex" / "home", (tmp / "elsewhere").string()},
        {paths.profiles() / "codex" / "home", (tmp / "missing").string()},
    };
    for (const Case& c : cases) {
        // remove_all deletes a symlink without following it, so the previous case's link goes
        // while "elsewhere" stays to be checked.
        fs::remove_all(paths.profiles());
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.target, c.link);
        try {
            (void)manager.createPending(Provider::codex, "Home", "home");
            // ADD_FAILURE lets the remaining cases run, where FAIL would return from the test.
            ADD_FAILURE() << "accepted a link at " << c.link;
        } catch (const ProfileError& error) {
            EXPECT_EQ(error, ProfileError::linkedProfilesFolder(c.link.string(), c.target));
        }
        EXPECT_TRUE(config().profiles.empty());
        EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
    }
}

TEST_F(ProfileManagerTest, AFolderWithAnythingInItIsRefusedBeforeTheName) {
    const fs::path folder = paths.profiles() / "claude" / "work";
    fs::create_directories(folder);
    // A single dotfile is enough to make the folder count as in use.
    writeFile(folder / ".hidden", "x");
    try {
        (void)manager.createPending(Provider::claude, "Work", "work");
        FAIL();
    } catch (const ProfileError& error) {
        EXPECT_EQ(error, ProfileError::folderInUse(folder.string()));
    }

    // A file where the folder would be.
    writeFile(paths.profiles() / "claude" / "file", "x");
    EXPECT_THROW((void)manager.createPending(Provider::claude, "File", "file"), ProfileError);

    // The folder check comes before the name check.
    const fs::path bad = paths.profiles() / "claude" / "Bad";
    // "Bad" breaks two rules at once: its folder is occupied and its capital letter is not allowed
    // in a slug. The kind of error therefore tells which check ran first.
    fs::create_directories(bad);
    writeFile(bad / "x", "x");
    try {
        (void)manager.createPending(Provider::claude, "Bad", "Bad");
        FAIL();
    } catch (const ProfileError& error) {
        EXPECT_EQ(error.kind(), ProfileError::Kind::folderInUse);
    }
    // With no folder in the way, the same kind of bad slug gets as far as the name check, and no
    // folder is left behind.
    EXPECT_THROW((void)manager.createPending(Provider::claude, "Bad", "Also-Bad"), Slug::Error);
    EXPECT_FALSE(fs::exists(paths.profiles() / "claude" / "Also-Bad"));
    EXPECT_TRUE(config().profiles.empty());
}

TEST_F(ProfileManagerTest, ConfigurationFailureCreatesNothingAndFolderFailureUndoesTheEntry) {
    // A second pending profile with the same name: the configuration refuses the duplicate id.
    (void)manager.createPending(Provider::claude, "Work", "work");
    // The first profile's folder is still empty, so the second call passes the folder check and
    // fails only on the duplicate id.
    EXPECT_THROW((void)manager.createPending(Provider::claude, "Work", "work"), ZumbrelConfig::Error);
    EXPECT_EQ(config().profiles.size(), 1u);

    // The folder cannot be made: the entry is taken out again.
    writeFile(paths.profiles() / "codex", "not a folder");
    // A regular file stands where the parent folder "codex" must be, so creating "codex/home"
    // fails after the entry was written. Only that entry is taken back; claude-work stays.
    EXPECT_THROW((void)manager.createPending(Provider::codex, "Home", "home"), FileSystemError);
    EXPECT_FALSE(stored("codex-home"));
    EXPECT_TRUE(stored("claude-work"));
}

TEST_F(ProfileManagerTest, AdoptOnlyAntigravityAndOnlyOnce) {
    for (const Provider tool : {Provider::claude, Provider::codex}) {
        try {
            (void)manager.adopt(tool, "Main", "main");
            ADD_FAILURE();
        } catch (const ProfileError& error) {
            EXPECT_EQ(error, ProfileError::adoptOnlyAntigravity(tool));
        }
    }
    // The bad slug stores nothing, otherwise the valid adoption below would be refused as a second
    // one.
    EXPECT_THROW((void)manager.adopt(Provider::antigravity, "Main", "Main"), Slug::Error);

    const Profile adopted = manager.adopt(Provider::antigravity, "Main", "main");
    // The id prefix for this tool is "agy", not its full name.
    EXPECT_EQ(adopted.id, ProfileID("agy-main"));
    EXPECT_TRUE(adopted.isDefault());
    EXPECT_EQ(adopted.state, ProfileState::active);
    EXPECT_EQ(adopted.createdAt, created);
    EXPECT_EQ(stored("agy-main"), adopted);
    // An adopted profile uses the tool's default home, so no folder is made for it.
    EXPECT_FALSE(fs::exists(paths.profiles()));

    try {
        (void)manager.adopt(Provider::antigravity, "Other", "other");
        FAIL();
    } catch (const ProfileError& error) {
        // The error names the profile already adopted, not the one asked for.
        EXPECT_EQ(error, ProfileError::alreadyAdopted(Provider::antigravity, ProfileID("agy-main")));
    }
    EXPECT_EQ(config().profiles.size(), 1u);
}

TEST_F(ProfileManagerTest, WhileUninstallingAdoptHideAndRenameDoNotStart) {
    (void)manager.createPending(Provider::claude, "Work", "work");
    const ZumbrelConfig before = config();
    {
        // Held until the end of this block. It has to be released before the shared lock is taken
        // further down, since the two exclude each other.
        const OperationLock uninstalling = OperationLock::uninstalling(paths);
        const OperationLock::Busy busy = OperationLock::Busy::uninstalling();
        EXPECT_THROW((void)manager.adopt(Provider::antigravity, "Main", "main"), OperationLock::Busy);
        EXPECT_THROW(manager.setHidden(ProfileID("claude-work"), true), OperationLock::Busy);
        try {
            manager.rename(ProfileID("claude-work"), "New");
            FAIL();
        } catch (const OperationLock::Busy& error) {
            EXPECT_EQ(error, busy);
        }
        // Pinning takes no operation lock.
        EXPECT_NO_THROW(manager.pin(ProfileID("claude-work")));
        manager.unpin();
    }
    // Compares the whole configuration, which is why the pin had to be taken back inside the
    // block.
    EXPECT_EQ(config(), before);
    // While ordinary work holds the lock shared, they run.
    const OperationLock shared = OperationLock::notUninstallingNow(paths);
    EXPECT_NO_THROW(manager.rename(ProfileID("claude-work"), "New"));
}

TEST_F(ProfileManagerTest, ActivateSetsTheStateOfAKnownProfile) {
    (void)manager.createPending(Provider::claude, "Work", "work");
    manager.activate(ProfileID("claude-work"));
    EXPECT_EQ(stored("claude-work")->state, ProfileState::active);
    try {
        manager.activate(ProfileID("claude-nope"));
        FAIL();
    } catch (const ProfileError& error) {
        EXPECT_EQ(error, ProfileError::unknownProfile("claude-nope"));
    }
}

TEST_F(ProfileManagerTest, DiscardPendingRemovesEntryFolderAndLoginRecord) {
    const Profile profile = manager.createPending(Provider::codex, "Home", "home");
    const ProfileID id = profile.id;
    // Pinned so that the discard below also has a pin to clear.
    manager.pin(id);

    // Unknown: nothing happens.
    EXPECT_NO_THROW(manager.discardPending(ProfileID("codex-nope")));

    // While its recorded login runs.
    const ProcessFingerprint login{4242, 100.5};
    // A login counts as running only while the table's fingerprint equals the recorded one, start
    // time included. Here both are 4242 started at 100.5; further down pid 4242 started at 999.0,
    // so the recorded login is over although the pid is in use.
    inspector->table[4242] = login;
    manager.recordLogin(id, login);
    try {
        manager.discardPending(id);
        FAIL();
    } catch (const ProfileError& error) {
        EXPECT_EQ(error, ProfileError::loginInProgress(id));
        EXPECT_STREQ(error.what(), "A login for codex-home is still running.");
    }
    EXPECT_TRUE(stored("codex-home"));

    // The id now belongs to another process: the login counts as ended.
    inspector->table[4242] = ProcessFingerprint{4242, 999.0};
    // A record of another id, to show that discarding removes its own login record and leaves the
    // rest of the file.
    manager.recordLogin(ProfileID("claude-other"), ProcessFingerprint{7, 1.0});
    manager.discardPending(id);
    EXPECT_FALSE(stored("codex-home"));
    EXPECT_FALSE(config().settings.pinnedProfile);
    EXPECT_FALSE(fs::exists(paths.profiles() / "codex" / "home"));
    const ProfileManager::Logins logins = manager.logins().read();
    EXPECT_EQ(logins.count(id), 0u);
    EXPECT_EQ(logins.count(ProfileID("claude-other")), 1u);
}

TEST_F(ProfileManagerTest, DiscardPendingRefusesOtherStatesAndSparesForeignFolders) {
    (void)manager.createPending(Provider::claude, "Work", "work");
    manager.activate(ProfileID("claude-work"));
    try {
        manager.discardPending(ProfileID("claude-work"));
        FAIL();
    } catch (const ProfileError& error) {
        EXPECT_EQ(error, ProfileError::notPending(ProfileID("claude-work")));
    }
    EXPECT_TRUE(fs::exists(paths.profiles() / "claude" / "work"));

    // A pending profile whose folder is not one Zumbrel made keeps its folder.
    const fs::path mine = tmp / "my-claude";
    fs::create_directories(mine);
    writeFile(mine / "keep", "x");
    // Stored directly because createPending only makes folders below the profiles folder.
    // Discarding must drop the entry without deleting files the user owns.
    store(pendingAt("mine", mine));
    manager.discardPending(ProfileID("claude-mine"));
    EXPECT_FALSE(stored("claude-mine"));
    EXPECT_TRUE(fs::exists(mine / "keep"));
}

TEST_F(ProfileManagerTest, LoginRecordsAreStoredAsFingerprints) {
    const ProfileID id("claude-work");
    manager.recordLogin(id, ProcessFingerprint{123, 1714567890.25});
    const Json written = Json::parse(readFile(paths.state() / "logins.json"));
    // Compared as parsed JSON, so layout and key order don't matter. The fraction .25 is exact in
    // binary, so the start time survives the round trip unchanged.
    EXPECT_EQ(written, Json::parse(R"({"claude-work": {"pid": 123, "startTime": 1714567890.25}})"));

    manager.recordLogin(id, std::nullopt);
    const std::string cleared = readFile(paths.state() / "logins.json");
    EXPECT_EQ(Json::parse(cleared), Json::object());

    // Clearing an id without an entry rewrites the same content.
    fs::remove(paths.state() / "logins.json");
    // The file was just deleted, so this also shows that a missing file reads as no records and
    // that an empty object is written again.
    manager.recordLogin(id, std::nullopt);
    EXPECT_EQ(readFile(paths.state() / "logins.json"), cleared);
}

TEST_F(ProfileManagerTest, HidingPinningAndUnpinning) {
    (void)manager.createPending(Provider::claude, "Work", "work");
    (void)manager.createPending(Provider::codex, "Home", "home");
    const ProfileID work("claude-work");
    const ProfileID home("codex-home");

    manager.pin(work);
    EXPECT_EQ(config().settings.pinnedProfile, work);

    // Hiding another profile leaves the pin; hiding the pinned one clears it.
    manager.setHidden(home, true);
    EXPECT_EQ(config().settings.pinnedProfile, work);
    manager.setHidden(work, true);
    EXPECT_TRUE(stored("claude-work")->hidden);
    EXPECT_FALSE(config().settings.pinnedProfile);

    try {
        manager.pin(work);
        FAIL();
    } catch (const ProfileError& error) {
        // A hidden profile can't be pinned, matching the rule above that hiding the pinned one
        // clears the pin.
        EXPECT_EQ(error, ProfileError::hiddenProfile(work));
    }
    EXPECT_THROW(manager.pin(ProfileID("claude-nope")), ProfileError);
    EXPECT_THROW(manager.setHidden(ProfileID("claude-nope"), true), ProfileError);

    manager.setHidden(work, false);
    manager.pin(work);
    // Only hiding touches the pin; setting an already visible profile to visible leaves it in
    // place.
    manager.setHidden(work, false);
    EXPECT_EQ(config().settings.pinnedProfile, work);
    manager.unpin();
    EXPECT_FALSE(config().settings.pinnedProfile);
}

TEST_F(ProfileManagerTest, RenameTrimsSpacesAndTabsOnly) {
    (void)manager.createPending(Provider::claude, "Work", "work");
    const ProfileID id("claude-work");
    // Pairs of given and kept name. Unicode spaces are trimmed like ASCII ones, but newlines are
    // not. A \x escape takes in every hex digit after it, so a name starting with A to F right
    // behind one would need a split literal.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  New name\t", "New name"},
        {"\xE3\x80\x80Wide\xC2\xA0", "Wide"},  // ideographic and no-break spaces
        {"\nLines\n", "\nLines\n"},
        {"Plain", "Plain"},
    };
    for (const auto& [given, kept] : cases) {
        manager.rename(id, given);
        EXPECT_EQ(stored("claude-work")->name, kept) << given;
    }
    // Names with nothing left after trimming, the last one ending in an em space. The error
    // carries the name as given, not the trimmed one.
    for (const std::string blank : {"", "   ", "\t \xE2\x80\x83"}) {
        try {
            manager.rename(id, blank);
            ADD_FAILURE() << "accepted '" << blank << "'";
        } catch (const Slug::Error& error) {
            EXPECT_EQ(error.name(), blank);
        }
    }
    // The last accepted name is still there, so the refused blanks wrote nothing.
    EXPECT_EQ(stored("claude-work")->name, "Plain");
    EXPECT_THROW(manager.rename(ProfileID("claude-nope"), "X"), ProfileError);
}

}  // namespace
}  // namespace zumbrel
