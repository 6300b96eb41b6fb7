/*
 * Checks the live clean-up steps of an uninstall against a throwaway home: where the folders come
 * from, what a step deletes and leaves, when it refuses, and which sentence a failure carries.
 * CleanupHome fills a temporary folder with Zumbrel's files and some neighbours, builds a
 * LiveSystemCleanup over it, and the tests read the disk back after the steps. Programs are
 * started through a FakeRunner, which records the calls and gives canned results. Steps in one
 * test share the same disk, so later expectations build on earlier deletions and the order of
 * calls matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/Files.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/Preferences.hpp"
#include "core/uninstall/LiveSystemCleanup.hpp"
#include "core/platform/Trash.hpp"
#include "core/uninstall/UninstallTestSupport.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::FakeRunner;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Locations = LiveSystemCleanup::Locations;

// Runs body and returns the sentence of the SystemCleanupError it throws. Another exception type,
// such as FileSystemError, is not caught and fails the test by itself. If nothing is thrown, the
// failure is recorded here and the empty string comes back, so callers that only care that it
// refused can compare with "".
template <class Body>
std::string cleanupFailure(Body&& body) {
    try {
        body();
    } catch (const SystemCleanupError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no SystemCleanupError";
    return {};
}

// A temporary home with Zumbrel's autostart entry, preferences (written through the preferences
// store itself) and caches, and its XDG folders set apart from the home.
struct CleanupHome {
    // Declared first because home and locations are computed from it, and members are initialised
    // in declaration order.
    TempDir tmp;
    fs::path home = tmp / "home";
    // All three folders lie outside home, so a step that built its path from home instead of the
    // XDG folder would miss the files and fail the test.
    Locations locations = Locations::of(home, {{"XDG_CONFIG_HOME", (tmp / "xdg/config").string()},
                                               {"XDG_CACHE_HOME", (tmp / "xdg/cache").string()},
                                               {"XDG_DATA_HOME", (tmp / "xdg/data").string()}});
    // Shared with the clean-up, so a test can still read the recorded calls after handing it over.
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();

    CleanupHome() {
        fs::create_directories(home);
        writeFile(locations.autostartFile(), "[Desktop Entry]\nType=Application\n");
        // This entry and other-app's cache below are neighbours in folders Zumbrel shares with
        // other programs; they have to survive the steps.
        writeFile(locations.configHome / "autostart/other.desktop", "[Desktop Entry]\n");
        // The store gets the same configuration folder as locations, so the tests compare where
        // the preferences really land with where the clean-up looks for them.
        Preferences::forApp({{"XDG_CONFIG_HOME", locations.configHome.string()}}, RealUser{home, {}, {}})
            .set("tourShown", true);
        writeFile(locations.cacheFolder() / "http/data", "cached");
        writeFile(locations.cacheHome / "other-app/keep", "keep");
    }

    // The clean-up as tests use it: guarded against the real home of the user running the tests.
    LiveSystemCleanup cleanup(std::optional<fs::path> guarded = RealUser::current().home) const {
        return LiveSystemCleanup(locations, runner, LiveSystemCleanup::autostartLoginItem(locations.autostartFile()),
                                 std::move(guarded), [] { return Time(std::chrono::seconds(1700000000)); });
    }
};

TEST(LiveSystemCleanupLocations, FromTheHomeAndAbsoluteXDGFolders) {
    // A relative value is ignored as if it were unset, so the configuration folder falls back to
    // .config in the home, as the two folders without a variable fall back to theirs.
    const Locations defaults = Locations::of("/home/ann", {{"XDG_CONFIG_HOME", "relative/ignored"}});
    EXPECT_EQ(defaults.configHome, fs::path("/home/ann/.config"));
    EXPECT_EQ(defaults.cacheHome, fs::path("/home/ann/.cache"));
    EXPECT_EQ(defaults.dataHome, fs::path("/home/ann/.local/share"));
    EXPECT_EQ(defaults.autostartFile(), fs::path("/home/ann/.config/autostart/com.quillspur.zumbrel.desktop"));
    EXPECT_EQ(defaults.preferencesFolder(), fs::path("/home/ann/.config/com.quillspur.zumbrel"));
    EXPECT_EQ(defaults.cacheFolder(), fs::path("/home/ann/.cache/com.quillspur.zumbrel"));
    EXPECT_EQ(defaults.trash(), fs::path("/home/ann/.local/share/Trash"));
    EXPECT_EQ(defaults.desktopEntry(), fs::path("/home/ann/.local/share/applications/com.quillspur.zumbrel.desktop"));
    EXPECT_EQ(defaults.iconTheme(), fs::path("/home/ann/.local/share/icons/hicolor"));

    // Each variable moves only what belongs to it: the autostart entry and preferences follow the
    // configuration folder, and the trash, desktop entry and icons follow the data folder. Nothing
    // is left under /home/ann.
    const Locations set = Locations::of("/home/ann", {{"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"},
                                                      {"XDG_DATA_HOME", "/d"}});
    EXPECT_EQ(set.autostartFile(), fs::path("/c/autostart/com.quillspur.zumbrel.desktop"));
    EXPECT_EQ(set.preferencesFolder(), fs::path("/c/com.quillspur.zumbrel"));
    EXPECT_EQ(set.cacheFolder(), fs::path("/k/com.quillspur.zumbrel"));
    EXPECT_EQ(set.trash(), fs::path("/d/Trash"));
    EXPECT_EQ(set.desktopEntry(), fs::path("/d/applications/com.quillspur.zumbrel.desktop"));
    EXPECT_EQ(set.iconTheme(), fs::path("/d/icons/hicolor"));
}

// The installed app's desktop entry: a file or a link is removed (never what a link points at),
// its neighbours stay, and with nothing there the step succeeds. Something that isn't a file
// entry is not taken out with it.
TEST(LiveSystemCleanup, RemovesTheDesktopEntryAndNothingElse) {
    CleanupHome h;
    const fs::path entry = h.locations.desktopEntry();
    writeFile(entry, "[Desktop Entry]\n");
    writeFile(entry.parent_path() / "other.desktop", "[Desktop Entry]\n");
    auto cleanup = h.cleanup();
    cleanup.removeDesktopEntry(entry);
    // symlink_status looks at the entry itself. Plain exists follows links, so it would report a
    // dangling link as already gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
    cleanup.removeDesktopEntry(entry);

    const fs::path elsewhere = h.tmp / "elsewhere.desktop";
    writeFile(elsewhere, "keep");
    // The link can be created only because the step above freed the name; create_symlink fails on
    // a name that is taken.
    fs::create_symlink(elsewhere, entry);
    cleanup.removeDesktopEntry(entry);
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
    EXPECT_EQ(readFile(elsewhere), "keep");

    // The entry's name now belongs to a folder with something in it. The step has to throw rather
    // than delete recursively, and the folder's content is the proof.
    fs::create_directories(entry / "inside");
    EXPECT_THROW(cleanup.removeDesktopEntry(entry), FileSystemError);
    EXPECT_TRUE(fs::exists(entry / "inside"));
    EXPECT_EQ(namesIn(entry.parent_path()), (std::vector<std::string>{"com.quillspur.zumbrel.desktop", "other.desktop"}));
}

// The icon the entry names goes with it, at every size `make install` put it at (a link as a
// link); other apps' icons, and the icon theme's folders, stay.
TEST(LiveSystemCleanup, RemovesTheAppsIconsWithTheDesktopEntry) {
    CleanupHome h;
    const fs::path theme = h.locations.iconTheme();
    const fs::path entry = h.locations.desktopEntry();
    writeFile(entry, "[Desktop Entry]\nIcon=com.quillspur.zumbrel\n");
    // Three of these are ours. The other two must stay: one belongs to another app, and one has
    // our name but sits under mimetypes, not apps.
    for (const char* icon : {"48x48/apps/com.quillspur.zumbrel.png", "512x512/apps/com.quillspur.zumbrel.png",
                             "scalable/apps/com.quillspur.zumbrel.svg", "48x48/apps/other.png",
                             "48x48/mimetypes/com.quillspur.zumbrel.png"})
        writeFile(theme / icon, "icon");
    const fs::path elsewhere = h.tmp / "elsewhere.png";
    writeFile(elsewhere, "keep");
    fs::create_directories(theme / "256x256/apps");
    fs::create_symlink(elsewhere, theme / "256x256/apps/com.quillspur.zumbrel.png");
    // The 48x48, 512x512 and scalable files plus the 256x256 link make four. The mimetypes file
    // isn't counted although its name matches.
    EXPECT_EQ(h.locations.appIcons().size(), 4u);

    auto cleanup = h.cleanup();
    cleanup.removeDesktopEntry(entry);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(h.locations.appIcons(), std::vector<fs::path>{});
    // Size folders stay even when the icon was the only thing in them, as in 512x512, because the
    // theme is shared between apps.
    EXPECT_EQ(namesIn(theme), (std::vector<std::string>{"256x256", "48x48", "512x512", "scalable"}));
    EXPECT_EQ(namesIn(theme / "48x48/apps"), std::vector<std::string>{"other.png"});
    EXPECT_TRUE(fs::exists(theme / "48x48/mimetypes/com.quillspur.zumbrel.png"));
    EXPECT_EQ(readFile(elsewhere), "keep");

    // No icon theme at all, or nothing of ours in it: nothing to do.
    fs::remove_all(theme);
    // The desktop entry went in the first call, so this one finds neither an entry nor an icon
    // folder and still has to succeed.
    EXPECT_NO_THROW(cleanup.removeDesktopEntry(entry));
}

TEST(LiveSystemCleanup, RemovesTheLoginItemPreferencesAndCachesAndNothingElse) {
    CleanupHome h;
    auto cleanup = h.cleanup();
    // Makes sure the store wrote where the clean-up will look. Otherwise the check further down
    // that the folder is gone would pass without anything having been deleted.
    ASSERT_TRUE(fs::exists(h.locations.preferencesFolder() / "com.quillspur.zumbrel.json"));

    cleanup.unregisterLoginItem();
    EXPECT_FALSE(fs::exists(h.locations.autostartFile()));
    EXPECT_EQ(namesIn(h.locations.configHome / "autostart"), std::vector<std::string>{"other.desktop"});

    // On these locations the step has to start no program, so the runner must have recorded no
    // call.
    cleanup.resetAutomation();
    EXPECT_TRUE(h.runner->calls().empty());

    cleanup.clearPreferences();
    EXPECT_FALSE(fs::exists(h.locations.preferencesFolder()));
    // The preferences folder itself goes, not just the file in it, and the autostart folder next
    // to it stays although its Zumbrel entry was removed.
    EXPECT_EQ(namesIn(h.locations.configHome), std::vector<std::string>{"autostart"});

    cleanup.removeCaches();
    EXPECT_EQ(namesIn(h.locations.cacheHome), std::vector<std::string>{"other-app"});

    // Again, with nothing left to remove: each step succeeds and changes nothing.
    cleanup.unregisterLoginItem();
    cleanup.clearPreferences();
    cleanup.removeCaches();
    EXPECT_EQ(readFile(h.locations.cacheHome / "other-app/keep"), "keep");
    EXPECT_TRUE(fs::exists(h.home));
}

TEST(LiveSystemCleanup, RemovesALinkedPreferencesFolderWithoutFollowingIt) {
    CleanupHome h;
    const fs::path elsewhere = h.tmp / "elsewhere";
    writeFile(elsewhere / "keep", "keep");
    // The constructor made a real folder here, and it has to go before a link can take its name. A
    // recursive delete that went through the link would then destroy the keep file.
    fs::remove_all(h.locations.preferencesFolder());
    fs::create_directory_symlink(elsewhere, h.locations.preferencesFolder());
    h.cleanup().clearPreferences();
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.locations.preferencesFolder())));
    EXPECT_EQ(readFile(elsewhere / "keep"), "keep");
}

TEST(LiveSystemCleanup, RefusesTheGuardedHomeBeforeChangingAnything) {
    CleanupHome h;
    // Lies outside h.home, so when moveToTrash refuses it below, the reason is the home being
    // worked on and not the item's own place.
    const fs::path item = h.tmp / "zumbrel-home";
    fs::create_directories(item);

    // Looks at one thing for each deleting step. It is run after each group of refusals, because a
    // step that deleted first and refused afterwards would still give the right sentence.
    const auto expectUntouched = [&] {
        EXPECT_TRUE(fs::exists(h.locations.autostartFile()));
        EXPECT_TRUE(fs::exists(h.locations.preferencesFolder()));
        EXPECT_TRUE(fs::exists(h.locations.cacheFolder()));
        EXPECT_TRUE(fs::exists(item));
    };

    // The home it works on is the guarded one.
    auto cleanup = h.cleanup(h.home);
    // The first path is the folder that was refused and the second the guarded home it belongs to.
    // Here they are the same; further down they differ.
    const std::string sentence = "Refused to clean up " + h.home.string() + ": it belongs to " + h.home.string() +
                                 ", the home folder this clean-up was told to leave alone. Nothing was changed.";
    EXPECT_EQ(cleanupFailure([&] { cleanup.unregisterLoginItem(); }), sentence);
    // Even a step that would do nothing here refuses, so the guard is checked ahead of the step's
    // own work.
    EXPECT_EQ(cleanupFailure([&] { cleanup.resetAutomation(); }), sentence);
    EXPECT_EQ(cleanupFailure([&] { cleanup.moveToTrash(item); }), sentence);
    EXPECT_EQ(cleanupFailure([&] { cleanup.removeDesktopEntry(h.locations.desktopEntry()); }), sentence);
    EXPECT_EQ(cleanupFailure([&] { cleanup.clearPreferences(); }), sentence);
    EXPECT_EQ(cleanupFailure([&] { cleanup.removeCaches(); }), sentence);
    expectUntouched();

    // Another home, but an XDG folder that is the guarded home's own (through a link, too).
    const fs::path guarded = h.tmp / "guarded";
    fs::create_directories(guarded);
    fs::create_directory_symlink(guarded, h.tmp / "guarded-link");
    Locations mixed = h.locations;
    // Written through the link, this path doesn't start with the guarded home's path, so comparing
    // the text alone would miss it. The link has to be resolved first.
    mixed.cacheHome = h.tmp / "guarded-link/.cache";
    const LiveSystemCleanup misdirected(mixed, h.runner, {}, guarded);
    // clearPreferences doesn't use the cache folder, yet it refuses: all the locations are
    // checked, not just the one a step is about to change. The sentence shows the cache path as it
    // was given, link included.
    EXPECT_EQ(cleanupFailure([&] { LiveSystemCleanup(misdirected).clearPreferences(); }),
              "Refused to clean up " + mixed.cacheHome.string() + ": it belongs to " + guarded.string() +
                  ", the home folder this clean-up was told to leave alone. Nothing was changed.");
    expectUntouched();

    // Trashing the guarded home itself, or a folder that holds it.
    auto other = h.cleanup(guarded);
    // Here the home being worked on is allowed, so only the item decides. It is refused when it is
    // the guarded home, a folder above it or something inside it. The wording isn't fixed by these
    // checks, only that a sentence comes back.
    EXPECT_NE(cleanupFailure([&] { other.moveToTrash(guarded); }), "");
    EXPECT_NE(cleanupFailure([&] { other.moveToTrash(h.tmp.path()); }), "");
    EXPECT_TRUE(fs::exists(guarded));
    // Or something inside it, such as its own Zumbrel home.
    writeFile(guarded / ".zumbrel/config.json", "{}");
    EXPECT_NE(cleanupFailure([&] { other.moveToTrash(guarded / ".zumbrel"); }), "");
    EXPECT_EQ(readFile(guarded / ".zumbrel/config.json"), "{}");

    // Without a guard the same home is cleaned up.
    auto unguarded = h.cleanup(std::nullopt);
    // The same folder was refused twice above, so this shows that the guard was what stopped the
    // step and not something about the folder.
    unguarded.clearPreferences();
    EXPECT_FALSE(fs::exists(h.locations.preferencesFolder()));
}

TEST(LiveSystemCleanupTrash, MovesItemsIntoTheTrashWithTheirInfo) {
    CleanupHome h;
    auto cleanup = h.cleanup();

    // The space in the folder name is there to test the encoding of the path in the info file.
    const fs::path zumbrelHome = h.tmp / "my home/.zumbrel";
    writeFile(zumbrelHome / "config.json", "{}");
    {
        // The deletion date is local time.
        EnvVar tz("TZ", "UTC");
        ::tzset();
        // The fixed clock's 1700000000 seconds is 22:13:20 on 14 November 2023 in UTC. Without the
        // time zone set first, the date would depend on the machine; tzset makes the C library
        // read TZ again.
        cleanup.moveToTrash(zumbrelHome);
    }
    ::tzset();
    const fs::path trash = h.locations.trash();
    EXPECT_FALSE(fs::exists(zumbrelHome));
    EXPECT_EQ(readFile(trash / "files/.zumbrel/config.json"), "{}");
    // The path is percent-encoded, so the space becomes %20 while the slashes stay. It is the
    // place the item came from, which is what a restore needs.
    EXPECT_EQ(readFile(trash / "info/.zumbrel.trashinfo"),
              "[Trash Info]\nPath=" + (h.tmp / "my%20home/.zumbrel").string() +
                  "\nDeletionDate=2023-11-14T22:13:20\n");
    // The fixture never creates the data folder, so the step made the trash itself and must have
    // made it accessible to its owner only.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);

    // The same name again gets the next free one; a link is trashed itself, not what it points to.
    const fs::path target = h.tmp / "target";
    writeFile(target, "t");
    fs::create_directories(zumbrelHome.parent_path());
    fs::create_symlink(target, zumbrelHome);
    cleanup.moveToTrash(zumbrelHome);
    // The item and its info file have to get the same number, since the name is all that ties them
    // together.
    EXPECT_TRUE(fs::is_symlink(trash / "files/.zumbrel.2"));
    EXPECT_TRUE(fs::exists(trash / "info/.zumbrel.2.trashinfo"));
    EXPECT_EQ(readFile(target), "t");
    EXPECT_EQ(namesIn(trash / "files"), (std::vector<std::string>{".zumbrel", ".zumbrel.2"}));

    // A missing item: the platform's error, no info left behind.
    EXPECT_THROW(cleanup.moveToTrash(h.tmp / "nothing"), FileSystemError);
    // Two infos belong to the two items moved above; a third would be left over from the move that
    // just failed.
    EXPECT_EQ(namesIn(trash / "info").size(), 2u);
}

// cliLoginItem only builds a function; the app is asked, or the failure thrown, when that function
// is called.
TEST(LiveSystemCleanupLoginItem, AskingTheInstalledApp) {
    auto runner = std::make_shared<FakeRunner>();

    // Without an app, where to turn it off by hand, in the system's words.
    struct Missing {
        bool macOS;
        std::map<std::string, std::string> environment;
        std::string failure;
    };
    const std::string deleteEntry = "no Zumbrel.app to ask; delete its autostart entry, ";
    // Without XDG_CONFIG_HOME, or with a relative one, the sentence names the entry under
    // ~/.config; an absolute one replaces that folder. The system is passed in through
    // SystemWords, so both wordings are tested on one machine.
    for (const auto& c : std::vector<Missing>{
             {true, {}, "no Zumbrel.app to ask; turn it off in System Settings \u2192 General \u2192 Login Items"},
             {false, {}, deleteEntry + "~/.config/autostart/com.quillspur.zumbrel.desktop"},
             {false, {{"XDG_CONFIG_HOME", "/srv/ann/config"}},
              deleteEntry + "/srv/ann/config/autostart/com.quillspur.zumbrel.desktop"},
             {false, {{"XDG_CONFIG_HOME", "relative"}},
              deleteEntry + "~/.config/autostart/com.quillspur.zumbrel.desktop"},
         }) {
        SCOPED_TRACE(c.failure);
        const auto missing = LiveSystemCleanup::cliLoginItem(std::nullopt, runner, c.environment, SystemWords(c.macOS));
        EXPECT_EQ(cleanupFailure(missing), c.failure);
    }
    EXPECT_TRUE(runner->calls().empty());

    const auto ask = LiveSystemCleanup::cliLoginItem(fs::path("/Applications/Zumbrel.app"), runner,
                                                     {{"HOME", "/home/ann"}, {"PATH", "/usr/bin"}});
    struct Case {
        ProcessResult result;
        std::string failure;  // empty: success
    };
    // Text in the third field of the result, trimmed, is used as the whole sentence. If nothing is
    // left after trimming, as with " \n", a general sentence with the exit status takes its place.
    // The last field being true makes a failure even of status 0.
    const Case cases[] = {
        {{0, "", "", false}, ""},
        {{1, "", "", false}, "Zumbrel couldn't turn off Open at Login (exit 1)"},
        {{1, "", "  Couldn't turn off Open at Login: denied\n", false}, "Couldn't turn off Open at Login: denied"},
        {{0, "", "", true}, "Zumbrel couldn't turn off Open at Login (exit 0)"},
        {{137, "", " \n", true}, "Zumbrel couldn't turn off Open at Login (exit 137)"},
    };
    for (const auto& c : cases) {
        // The answer refers to this round's c, so ask has to be called within the round.
        runner->answer = [&](const ProcessSpec&) { return c.result; };
        if (c.failure.empty()) {
            EXPECT_NO_THROW(ask());
        } else {
            EXPECT_EQ(cleanupFailure(ask), c.failure);
        }
    }
    // The environment is expected to be empty although the helper's had HOME and PATH.
    const ProcessSpec expected{"/Applications/Zumbrel.app/Contents/MacOS/Zumbrel", {"--unregister-login-item"}, {},
                               std::nullopt, std::chrono::seconds(30), std::nullopt};
    for (const auto& call : runner->calls()) EXPECT_EQ(call, expected);
    // One call per case: the app is asked exactly once even when it fails, with no second try.
    EXPECT_EQ(runner->calls().size(), std::size(cases));
}

TEST(LiveSystemCleanupLoginItem, TheAppLearnsWhereTheHelpersAutostartEntryIs) {
    // Only an absolute XDG_CONFIG_HOME reaches the app, and nothing else of the helper's
    // environment: a relative one is not a base folder at all.
    struct Case {
        std::map<std::string, std::string> helper;
        std::map<std::string, std::string> app;
    };
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "/srv/ann/config"}, {"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/d"}},
         {{"XDG_CONFIG_HOME", "/srv/ann/config"}}},
        {{{"XDG_CONFIG_HOME", "config"}, {"HOME", "/home/ann"}}, {}},
        {{{"XDG_CONFIG_HOME", ""}}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        auto runner = std::make_shared<FakeRunner>();
        runner->answer = [](const ProcessSpec&) { return ProcessResult{0, "", "", false}; };
        // The last pair of brackets calls the function that cliLoginItem returned; without it the
        // runner would record nothing.
        LiveSystemCleanup::cliLoginItem(fs::path("/opt/Zumbrel.app"), runner, c.helper)();
        ASSERT_EQ(runner->calls().size(), 1u);
        EXPECT_EQ(runner->calls()[0].environment, c.app);
    }
}

TEST(LiveSystemCleanupAutomation, ReadingTccutilsAnswer) {
    // Status 0 is success whatever the text says. Status 1 is accepted too when the text names
    // error -10814, even with other words around it.
    EXPECT_NO_THROW(LiveSystemCleanup::checkAutomationReset({0, "", "whatever", false}));
    EXPECT_NO_THROW(LiveSystemCleanup::checkAutomationReset({1, "", "tccutil: error -10814 x", false}));
    EXPECT_EQ(cleanupFailure([] { LiveSystemCleanup::checkAutomationReset({1, "", "  denied\n", false}); }),
              "tccutil ended with exit status 1: denied");
    // With no text to add, the sentence simply ends after the colon.
    EXPECT_EQ(cleanupFailure([] { LiveSystemCleanup::checkAutomationReset({2, "", "", true}); }),
              "tccutil ended with exit status 2: ");
}

}  // namespace
}  // namespace zumbrel
