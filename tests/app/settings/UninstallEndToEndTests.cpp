// The whole uninstall as a user goes through it: from the General page's button, through the sheet,
// with the app model's own dependencies over a temporary home with fake tools.

#include <gtest/gtest.h>

#include <QtWidgets/QLabel>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/kit/PlainButton.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Problems.hpp"
#include "app/model/UninstallModel.hpp"
#include "app/platform/AutostartLoginItem.hpp"
#include "app/settings/GeneralPane.hpp"
#include "app/settings/UninstallSheet.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/uninstall/UninstallTestHome.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/uninstall/LiveSystemCleanup.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

// Every entry under `root` with what it holds: a file's bytes, a link's target.
std::map<std::string, std::string> tree(const fs::path& root) {
    // The result is compared as a whole or entry by entry, so two equal maps mean that nothing was
    // added, lost or altered between two calls.
    std::map<std::string, std::string> entries;
    // A root that isn't there gives an empty map, where the iterator would throw.
    if (!fs::exists(fs::symlink_status(root))) return entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        // Links are tested first because is_regular_file() follows them, and a link to a file
        // would be recorded by the file's bytes. The iterator doesn't go into linked folders by
        // default.
        if (it->is_symlink()) {
            entries[relative.string()] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            entries[relative.string()] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            // Folders get an entry of their own, so an empty one that is left behind or goes
            // missing is noticed too.
            entries[relative.string()] = "/";
        }
    }
    return entries;
}

// Collects the text of every label at any depth below the sheet's view; button captions are not
// among them. Calling contains() on the result asks for a label with exactly that text, not for a
// part of one, so the tests spell out whole sentences.
QStringList shown(const UninstallSheet& sheet) {
    QStringList texts;
    for (const QLabel* label : sheet.view()->findChildren<QLabel*>()) texts.append(label->text());
    return texts;
}

void write(const fs::path& file, const std::string& text) {
    // Makes missing parent folders and replaces a file that exists.
    fs::create_directories(file.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // for whoever reads it next.
    std::ofstream(file) << text;
}

// A home as a user of the app has it, and the app running over it.
struct UsedHome {
    // The order of the members matters: the paths, the environment and the gate are worked out
    // from this one, so it has to be made first and goes last.
    testing::UninstallHome h;
    fs::path home = h.user.home;
    // The three XDG variables point into the temporary home, so that the caches, preferences and
    // Trash stay inside it. As members they are in place before the constructor's body makes the
    // model.
    testing::EnvVar cache{"XDG_CACHE_HOME", (home / ".cache").string()};
    testing::EnvVar data{"XDG_DATA_HOME", (home / ".local/share").string()};
    testing::EnvVar config{"XDG_CONFIG_HOME", (home / ".config").string()};
    // A poll of the fake tool hangs until this file exists, which lets a test hold a refresh open
    // for as long as it needs.
    fs::path gate = h.tmp / "poll-gate";
    std::shared_ptr<testing::BlockedTool> poll = std::make_shared<testing::BlockedTool>(gate);
    std::unique_ptr<AppModel> model;
    // Set through the model's port when the app puts its tray icon away, which the first test
    // expects at the end of an uninstall.
    bool trayPutAway = false;

    fs::path bundle;

    // `installed`: the app runs from a copy in ~/Applications, else from a build tree. `root`: the
    // Zumbrel home, relative to the temporary folder (the user's home is its "home").
    explicit UsedHome(bool installed, const fs::path& root = "home/.zumbrel")
        : h(root), bundle(installed ? home / "Applications/Zumbrel.app" : h.tmp / "build/Zumbrel.app") {
        const fs::path helper = bundle / "Contents/Helpers/zumbrel";
        write(helper, "#!/bin/sh\n");
        // A file made through a stream has no execute bit, and this one is meant to be a program.
        fs::permissions(helper, fs::perms::owner_all);
        AppModel::Ports ports;
        ports.bundledCLI = helper.string();
        // Only Claude gets an adapter, the blocked one, so a refresh meets no other tool. The
        // shared pointer is copied into the function, which keeps the tool alive apart from this
        // object.
        ports.adapters = [poll = poll](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
            return provider == Provider::claude ? poll : nullptr;
        };
        // Works on the temporary home, so registering writes the autostart entry below it and not
        // in the home of whoever runs the tests.
        ports.loginItemService =
            std::make_shared<AutostartLoginItem>(home, std::map<std::string, std::string>{}, "/opt/Zumbrel/Zumbrel");
        // Captures `this`, so a UsedHome must stay where it was made while its model lives.
        ports.hideStatusItem = [this] { trayPutAway = true; };
        model = std::make_unique<AppModel>(h.paths, h.context(), systemNow, home.string(), ports);
    }
    ~UsedHome() {
        // Opens the gate first, so that a poll still waiting there can end before the model is
        // stopped.
        write(gate, "");
        if (model) model->stop();
        model.reset();
        // A static call, so its effect isn't bound to this home; it comes last, after the model is
        // gone.
        Problems::resume();
    }

    // Presses "Uninstall…" on a fresh General page and waits for the sheet's first answer.
    UninstallSheet& open(GeneralPane& pane) {
        // The click creates the sheet, so the pane is asked for it only afterwards.
        pane.uninstallButton()->click();
        UninstallSheet* sheet = pane.uninstallSheet();
        EXPECT_TRUE(sheet);
        // The plan is worked out while the event loop runs. Waiting for a failure as well keeps a
        // failed start from using up the whole wait. The outcome isn't checked here, so each
        // caller asserts the phase it needs.
        spinUntil([&] {
            return sheet->model().plan().has_value() ||
                   std::holds_alternative<UninstallModel::Failed>(sheet->model().phase());
        });
        return *sheet;
    }
};

// Takes one sheet through Blocked, Plan, Working, SignOutFailed and Done, then runs a second
// uninstall over what is left. The setup puts one thing in place for each line the sheet is later
// expected to say.
TEST(UninstallEndToEnd, FromABlockedStartThroughAFailedSignOutToTheTrash) {
    UsedHome u(true);
    const fs::path& home = u.home;
    testing::UninstallHome& h = u.h;

    // Two accounts of Zumbrel's own, codex-work's logout failing, and an adopted Antigravity login.
    const Profile claude = h.addOwned(Provider::claude, "work");
    const Profile codex = h.addOwned(Provider::codex, "work");
    // This file makes the fake codex refuse to log out, which ends up in the closing text as exit
    // status 3.
    write(h.folderOf(codex) / "fail-logout", "");
    // Not owned by Zumbrel, so it must not turn up in the "Sign out" step, which names only
    // claude-work and codex-work.
    h.addUnowned(Provider::antigravity, "default", ProfileHome::makeDefault());
    // Three conversations to move home, and one whose name is already there.
    write(h.paths.history() / "claude/projects/-src-app/one.jsonl", "one\n");
    // The history folder mirrors the home: what lies under history/claude goes to ~/.claude, and
    // history/codex to ~/.codex.
    write(h.paths.history() / "claude/projects/-src-app/two.jsonl", "two\n");
    write(h.paths.history() / "codex/sessions/2026/three.jsonl", "three\n");
    write(h.paths.history() / "claude/projects/-src-app/same.jsonl", "the hub's\n");
    // The same relative path as the file above with other content, so moving that one would
    // overwrite the user's. It is left out of the three that the plan counts.
    write(home / ".claude/projects/-src-app/same.jsonl", "the user's own\n");
    // The app's link, Open at Login, preferences and caches.
    ASSERT_FALSE(u.model->commandLine().installCLI(false).error);
    ASSERT_TRUE(fs::is_symlink(home / ".local/bin/zumbrel"));
    // Writes the autostart entry whose removal the "Turn off Open at Login" step promises.
    u.model->loginItemService()->registerItem();
    const fs::path autostart = home / ".config/autostart/com.quillspur.zumbrel.desktop";
    ASSERT_TRUE(fs::exists(autostart));
    // The folders are asked from the class that clears them and not spelled out here. The answer
    // depends on the environment, so this must come after UsedHome has set it.
    const fs::path preferences = LiveSystemCleanup::Locations::ofProcess(home).preferencesFolder();
    write(preferences / "settings.json", "{}");
    const fs::path caches = LiveSystemCleanup::Locations::ofProcess(home).cacheFolder();
    write(caches / "cache.db", "cached");
    // Neighbours that are none of Zumbrel's.
    write(home / ".config/autostart/other.desktop", "[Desktop Entry]\n");
    write(home / ".local/bin/other", "#!/bin/sh\n");
    write(home / ".claude/settings.json", "{}\n");
    // Brings about the closing remark on the PATH line; the file itself must stay as it is.
    write(home / ".profile", "export PATH=\"$HOME/.local/bin:$PATH\"\n");
    // A session started in a terminal whose window has since closed.
    fs::create_directories(home / "src/app");
    // A real process, so that the sheet has something to find and to end.
    const testing::StartedProcess session;
    LaunchRecord record;
    record.profileID = claude.id;
    record.provider = Provider::claude;
    record.folder = (home / "src/app").string();
    record.at = systemNow();
    record.launcher = "Terminal";
    // Ties the record to that very process; the same fingerprint is used below to check that it
    // has ended.
    record.process = session.fingerprint();
    record.executable = (h.tmp / "bin/claude").string();
    record.startedInTerminal = true;
    // An empty result means that the record was written. Without it the sheet would have no
    // session to be blocked by.
    ASSERT_EQ(LaunchLog(h.paths, u.model->inspector())
                  .record(
                      record, [] {}, [] {}),
              std::nullopt);

    // The home changed behind the model's back, as the folder watcher would tell it.
    u.model->reloadConfig();
    // Started only after the reload, so the model runs with the accounts added above, which were
    // not there when it was made.
    u.model->start();
    // Taken once everything is in place and before the sheet opens, as the measure for all that
    // the uninstall changes.
    const auto before = tree(home);

    GeneralPane pane(*u.model);
    UninstallSheet& sheet = u.open(pane);
    // The running session holds the uninstall back, so the first answer is not yet a plan the user
    // can carry out.
    ASSERT_TRUE(std::holds_alternative<UninstallModel::Blocked>(sheet.model().phase()));
    EXPECT_TRUE(shown(sheet).contains(QStringLiteral("claude-work (pid %1) in ~/src/app · no terminal: left over from "
                                                     "a closed window")
                                          .arg(session.pid())))
        << shown(sheet).join(" | ").toStdString();

    sheet.button("End Leftovers")->click();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UninstallModel::Plan>(sheet.model().phase()); }));
    // Asks a fresh inspector instead of trusting the sheet's change of phase.
    EXPECT_FALSE(LiveProcessInspector().isAlive(session.fingerprint()));
    // Three conversations and not four, since same.jsonl can't be moved.
    EXPECT_EQ(sheet.model().steps(),
              (std::vector<std::string>{"Sign out claude-work, codex-work",
                                        "Move 3 conversations into ~/.claude and ~/.codex",
                                        "Turn off Open at Login and remove ~/.local/bin/zumbrel",
                                        "Move ~/.zumbrel and Zumbrel.app to the Trash, clear preferences"}));

    // A refresh is polling when Uninstall is pressed: nobody is signed out until it has ended.
    u.model->refreshNow();
    // Waits until the poll has really begun; pressing the button earlier would not test the
    // overlap.
    ASSERT_TRUE(spinUntil([&] { return u.poll->polls.load() > 0; }));
    sheet.button("Uninstall")->click();
    // Nothing signals that a logout didn't happen, so a wrong one gets 300 ms to show itself.
    spinFor(300ms);
    EXPECT_TRUE(std::holds_alternative<UninstallModel::Working>(sheet.model().phase()));
    // The fake tools write this file when a logout runs, so its absence shows that none has.
    EXPECT_FALSE(fs::exists(h.logoutCalls())) << "a logout ran under a poll";
    write(u.gate, "");
    // The open gate lets the poll end, and only then do the logouts run: claude-work succeeds and
    // codex-work fails.
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UninstallModel::SignOutFailed>(sheet.model().phase()); },
                          30s));
    EXPECT_TRUE(shown(sheet).contains("Couldn't sign out codex-work"));
    EXPECT_TRUE(shown(sheet).contains(
        "Signed out claude-work. Nothing else was changed. Fix it and try again, or continue without it."));
    // A failed sign-out stops the run before anything is moved, so the user can still turn back.
    EXPECT_TRUE(fs::exists(h.paths.root()));

    sheet.button("Continue Anyway")->click();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UninstallModel::Done>(sheet.model().phase()); }, 30s));
    const QStringList done = shown(sheet);
    // The whole text is compared, so the order of the labels counts too. The numbers follow from
    // the setup: one of two accounts signed out, three files moved, one kept back for its name.
    EXPECT_EQ(done.join("\n").toStdString(),
              "Zumbrel is mostly uninstalled\n"
              "1 account signed out · 3 conversations moved home\n"
              "Left for you\n"
              "1 conversation file wasn't moved home: one of the same name is already there, so it is in the "
              "Trash with ~/.zumbrel, in its history folder.\n"
              "codex-work may still be signed in (codex logout ended with exit status 3: server said no).\n"
              "Couldn't sign every account out: 1 still signed in. Run uninstall again to finish.\n"
              "A PATH line you added for ~/.local/bin is yours to keep or remove.\n"
              "~/.zumbrel and Zumbrel.app are in the Trash until you empty it.");
    EXPECT_TRUE(u.trayPutAway);

    // On disk: the home and the app in the Trash, the app's own files gone, the conversations
    // home, the user's own file and every neighbour as they were.
    const fs::path trash = home / ".local/share/Trash";
    // The hub's copy of the conversation that couldn't move went along with the home, so it isn't
    // lost.
    EXPECT_TRUE(fs::exists(trash / "files/.zumbrel/history/claude/projects/-src-app/same.jsonl"));
    // A freedesktop Trash keeps each item under files/ and a matching .trashinfo under info/,
    // which lets a file manager put it back.
    EXPECT_TRUE(fs::exists(trash / "info/.zumbrel.trashinfo"));
    EXPECT_TRUE(fs::exists(trash / "files/Zumbrel.app/Contents/Helpers/zumbrel"));
    EXPECT_TRUE(fs::exists(trash / "info/Zumbrel.app.trashinfo"));
    // Not const, because the lookups by [] further down need a map they could add to.
    auto after = tree(home);
    std::map<std::string, std::string> expected = before;
    // Takes out of the old listing all that the uninstall is meant to remove; what remains has to
    // be found again unchanged.
    for (auto it = expected.begin(); it != expected.end();) {
        const std::string& path = it->first;
        // "Applications/" is given with its slash, so only what lies in that folder is dropped
        // from the list and the folder itself stays expected.
        const bool gone = path.starts_with(".zumbrel") || path.starts_with("Applications/") ||
                          path == ".local/bin/zumbrel" || path == ".config/autostart/com.quillspur.zumbrel.desktop" ||
                          path.starts_with(fs::relative(preferences, home).string()) ||
                          path.starts_with(fs::relative(caches, home).string());
        // erase() returns the entry after the removed one, so the loop goes on without using an
        // iterator that is no longer valid.
        it = gone ? expected.erase(it) : std::next(it);
    }
    expected["Applications"] = "/";
    // One direction: nothing new may appear, apart from the Trash and the places where
    // conversations arrive.
    for (const auto& [path, what] : after) {
        if (path == ".local/share" || path.starts_with(".local/share/Trash")) continue;
        if (path.starts_with(".claude/projects") || path.starts_with(".codex")) continue;
        EXPECT_EQ(expected.count(path), 1u) << "new: " << path;
    }
    // The other direction: each entry that was to stay is still there with the same content. The
    // conversation folders are not left out here, so the user's own same.jsonl is covered.
    for (const auto& [path, what] : expected) {
        const auto found = after.find(path);
        ASSERT_NE(found, after.end()) << "gone: " << path;
        EXPECT_EQ(found->second, what) << path;
    }
    EXPECT_EQ(after[".claude/projects/-src-app/one.jsonl"], "one\n");
    EXPECT_EQ(after[".claude/projects/-src-app/two.jsonl"], "two\n");
    EXPECT_EQ(after[".codex/sessions/2026/three.jsonl"], "three\n");
    EXPECT_EQ(after[".claude/projects/-src-app/same.jsonl"], "the user's own\n");

    // Uninstall… again finds nothing left to do but the home's own steps, and leaves no home.
    const auto trashed = tree(trash);
    // A new page over the same model, as if the user had come back to it after the first run.
    GeneralPane again(*u.model);
    UninstallSheet& second = u.open(again);
    ASSERT_TRUE(std::holds_alternative<UninstallModel::Plan>(second.model().phase()));
    // With no accounts, conversations, link or login item left, the plan is down to two steps from
    // four.
    EXPECT_EQ(second.model().steps().size(), 2u);
    second.button("Uninstall")->click();
    // Waits for any end of the work, so a failure shows up in the next check with the sheet's text
    // and not as a bare timeout.
    ASSERT_TRUE(spinUntil([&] { return !std::holds_alternative<UninstallModel::Working>(second.model().phase()); }, 30s));
    EXPECT_TRUE(shown(second).contains("Zumbrel is uninstalled")) << shown(second).join("\n").toStdString();
    // Leaves time for a late write before the Trash is compared.
    spinFor(200ms);
    // The second run must not put another, nearly empty home beside the first.
    EXPECT_EQ(tree(trash), trashed);
    EXPECT_FALSE(fs::exists(h.paths.root()));
}

// A home that ZUMBREL_HOME puts elsewhere is named as it is wherever the sheet names the home: with a
// tilde under the user's home, in full outside it. It is what goes to the Trash.
TEST(UninstallEndToEnd, TheSheetNamesTheHomeInUse) {
    // `root` is relative to the temporary folder, where "home" is the user's home. An empty `said`
    // means the full path, which is known only once the temporary folder exists.
    struct Case {
        fs::path root;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"home/work/zumbrel-home", "~/work/zumbrel-home"},
        {"elsewhere/zumbrel", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string());
        // Each case gets a home and a model of its own, which are gone before the next one starts.
        UsedHome u(true, c.root);
        const std::string said = c.said.empty() ? u.h.paths.root().string() : c.said;
        u.h.addOwned(Provider::claude, "work");
        // A conversation whose name is already at home stays with the home.
        write(u.h.paths.history() / "claude/projects/-src-app/same.jsonl", "the hub's\n");
        write(u.home / ".claude/projects/-src-app/same.jsonl", "the user's own\n");
        GeneralPane pane(*u.model);
        UninstallSheet& sheet = u.open(pane);
        ASSERT_TRUE(std::holds_alternative<UninstallModel::Plan>(sheet.model().phase()));
        sheet.model().setKeepHistory(false);
        // The choice makes the plan be worked out again, and until that is done the labels still
        // belong to the old plan.
        ASSERT_TRUE(spinUntil([&] { return sheet.model().planIsCurrent(); }));
        EXPECT_TRUE(shown(sheet).contains(
            QString::fromStdString("Not move your conversations: they go to the Trash with " + said)))
            << shown(sheet).join(" | ").toStdString();
        // Turned back on because the name clash reported at the end comes up only when
        // conversations are moved.
        sheet.model().setKeepHistory(true);
        ASSERT_TRUE(spinUntil([&] { return sheet.model().planIsCurrent(); }));
        EXPECT_TRUE(shown(sheet).contains(
            QString::fromStdString("Move " + said + " and Zumbrel.app to the Trash, clear preferences")))
            << shown(sheet).join(" | ").toStdString();

        sheet.button("Uninstall")->click();
        ASSERT_TRUE(
            spinUntil([&] { return std::holds_alternative<UninstallModel::Done>(sheet.model().phase()); }, 30s));
        const std::string done = shown(sheet).join("\n").toStdString();
        EXPECT_NE(done.find("1 conversation file wasn't moved home: one of the same name is already there, so it is "
                            "in the Trash with " + said + ", in its history folder."),
                  std::string::npos)
            << done;
        EXPECT_NE(done.find(said + " and Zumbrel.app are in the Trash until you empty it."), std::string::npos) << done;
        // Neither path has the default name in it, as "/zumbrel-home" and "/zumbrel" have no dot
        // before the name, so a hit would mean a sentence with the default home written into it.
        EXPECT_EQ(done.find(".zumbrel"), std::string::npos) << done;
        EXPECT_FALSE(fs::exists(u.h.paths.root()));
        // The item in the Trash bears the last part of the path, here "zumbrel-home" or "zumbrel".
        // Its history folder is still there because one conversation stayed behind.
        EXPECT_TRUE(fs::exists(u.home / ".local/share/Trash/files" / u.h.paths.root().filename() / "history"));
    }
}

// Run from a build tree: no app to move, and the tree stays as it is.
TEST(UninstallEndToEnd, FromABuildTreeTheTreeIsLeftAlone) {
    // Puts the bundle in "build" beside the user's home and not in ~/Applications.
    UsedHome u(false);
    u.h.addOwned(Provider::claude, "work");
    // Taken before the page opens, so it covers whatever the plan as well as the uninstall might
    // do to the tree.
    const auto built = tree(u.bundle);
    GeneralPane pane(*u.model);
    UninstallSheet& sheet = u.open(pane);
    ASSERT_TRUE(std::holds_alternative<UninstallModel::Plan>(sheet.model().phase()));
    // The same step names Zumbrel.app too when the app is installed; here only the home goes.
    EXPECT_EQ(sheet.model().steps().back(), "Move ~/.zumbrel to the Trash, clear preferences");
    sheet.button("Uninstall")->click();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UninstallModel::Done>(sheet.model().phase()); }, 30s));
    EXPECT_TRUE(shown(sheet).contains("~/.zumbrel is in the Trash until you empty it."));
    EXPECT_EQ(tree(u.bundle), built);
    EXPECT_FALSE(fs::exists(u.h.paths.root()));
}

// Installed by `make install`: the desktop entry in $XDG_DATA_HOME/applications is on the plan and
// goes with the app, and so does the icon it names in the icon theme; another app's entry and icon
// stay.
TEST(UninstallEndToEnd, TheInstalledAppsDesktopEntryGoesWithIt) {
    UsedHome u(true);
    // Replaces the value UsedHome has set, after the model was made, so the test relies on the
    // variable being read later than that. Declared after `u`, it is also undone first.
    const testing::EnvVar data{"XDG_DATA_HOME", (u.h.tmp / "data").string()};
    u.h.addOwned(Provider::claude, "work");
    const fs::path entries = u.h.tmp / "data/applications";
    const fs::path entry = entries / "com.quillspur.zumbrel.desktop";
    // The command names a program inside the very bundle this home runs from. That program isn't
    // created here; only its path is written.
    write(entry, "[Desktop Entry]\nType=Application\nName=Zumbrel\nExec=\"" +
                     (u.bundle / "Contents/MacOS/Zumbrel").string() + "\"\n");
    write(entries / "other.desktop", "[Desktop Entry]\n");
    const fs::path icons = u.h.tmp / "data/icons/hicolor";
    // Both of the app's icons bear the name of its desktop entry and differ in folder and suffix,
    // so a search through a single size would miss one.
    write(icons / "48x48/apps/com.quillspur.zumbrel.png", "png");
    write(icons / "scalable/apps/com.quillspur.zumbrel.svg", "<svg/>");
    write(icons / "48x48/apps/other.png", "theirs");

    GeneralPane pane(*u.model);
    UninstallSheet& sheet = u.open(pane);
    ASSERT_TRUE(std::holds_alternative<UninstallModel::Plan>(sheet.model().phase()));
    // The entry adds its own words to the step that moves the app; icons are not mentioned.
    const QString line =
        QStringLiteral("Move ~/.zumbrel and Zumbrel.app to the Trash, remove its desktop entry, clear preferences");
    EXPECT_TRUE(shown(sheet).contains(line)) << shown(sheet).join(" | ").toStdString();
    sheet.button("Uninstall")->click();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UninstallModel::Done>(sheet.model().phase()); }, 30s));
    EXPECT_TRUE(shown(sheet).contains("Zumbrel is uninstalled")) << shown(sheet).join("\n").toStdString();
    // Looks at the path itself without following a link, so a dangling link left there would be
    // noticed as well.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
    EXPECT_EQ(tree(entries), (std::map<std::string, std::string>{{"other.desktop", "[Desktop Entry]\n"}}));
    // Only the app's two files are gone. Folders stay even when they are empty now, as
    // "scalable/apps" is.
    EXPECT_EQ(tree(icons), (std::map<std::string, std::string>{{"48x48", "/"},
                                                               {"48x48/apps", "/"},
                                                               {"48x48/apps/other.png", "theirs"},
                                                               {"scalable", "/"},
                                                               {"scalable/apps", "/"}}));
    EXPECT_FALSE(fs::exists(u.bundle));
    // The Trash lies under XDG_DATA_HOME, so here it is in the "data" folder and not below the
    // user's home as in the other tests.
    EXPECT_TRUE(fs::exists(u.h.tmp / "data/Trash/files/Zumbrel.app/Contents/Helpers/zumbrel"));
}

}  // namespace
}  // namespace zumbrel
