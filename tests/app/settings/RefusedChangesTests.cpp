// The settings window says what the store refused: a change that can't be saved (config.json
// damaged in place) shows the store's sentence beside the control the user used, in every pane
// that changes the configuration, one refusal at a time; the next change that goes through takes
// it away.

#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/ProfileRow.hpp"
#include "app/editing/ProfilesPane.hpp"
#include "app/editing/ProjectListRow.hpp"
#include "app/editing/ProjectsPane.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/settings/LaunchPane.hpp"
#include "app/settings/MenuBarPane.hpp"
#include "app/settings/NotificationsPane.hpp"
#include "app/settings/PollingPane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/SettingsPaneFixture.hpp"
#include "core/projects/ProjectRegistry.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

// Reads the file's bytes unchanged; a file that can't be opened gives an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives every test two accounts, one registered project and a second folder still to be added, so
// that each pane has something to change.
class RefusedChangesTest : public testing::SettingsPaneFixture {
protected:
    // The base class is constructed first, so `dir` is ready when these two paths are derived from
    // it.
    fs::path project = dir / "app";
    fs::path another = dir / "site";

    void SetUp() override {
        fs::create_directories(project);
        fs::create_directories(another);
        // The base set-up has to come before the accounts are added and the app is used; the
        // folders already exist by then.
        SettingsPaneFixture::SetUp();
        add("work");
        add("home");
        ProjectRegistry(paths, clock).add(project.string());
        // The project was registered through the store, not the model, so the model must read the
        // configuration again before the panes are built.
        app->reloadConfig();
    }

    AppModel::Ports ports() override {
        AppModel::Ports ports;
        // The folder panel gives the second project folder.
        ports.pickFolders = [this] {
            // The future is already finished, so no dialog opens. It holds a single folder, which
            // is why the refusal is expected to be one sentence.
            return QtFuture::makeReadyFuture(std::vector<QString>{QString::fromStdString(another.string())});
        };
        return ports;
    }

    // The entry of `menu` whose title begins with `title`.
    static void pick(QMenu& menu, const QString& title) {
        // The first match is triggered as if the user had clicked it. Matching the beginning is
        // enough for titles that go on, such as "Hide from".
        for (QAction* action : menu.actions())
            if (action->text().startsWith(title)) return action->trigger();
        ADD_FAILURE() << "no " << title.toStdString();
    }
};

TEST_F(RefusedChangesTest, EachPaneSaysWhyBesideTheControlUsedUntilAChangeGoesThrough) {
    PollingPane polling(*app, false);
    MenuBarPane menuBar(*app, false);
    LaunchPane launch(app->settings(), app->launching(), false);
    NotificationsPane notifications(app->settings(), app->notifications(), false);
    ProfilesPane profiles(*app, false);
    ProjectsPane projects(*app, false);
    for (QWidget* pane : std::vector<QWidget*>{&polling, &menuBar, &launch, &notifications, &profiles, &projects})
        pane->show();
    // The row of an account in the profiles pane.
    const auto row = [&](const char* id) -> ProfileRow& {
        // Rows are looked up by id at each use instead of being kept, so a case works with the
        // rows present at that moment.
        for (ProfileRow* each : profiles.rows())
            if (each->profile().id == ProfileID(id)) return *each;
        // A reference can't stand for "not found", so a missing row ends the test with an
        // exception.
        throw std::runtime_error(id);
    };

    // The change and the label are functions because each case runs twice, first refused and then
    // saved, and nothing may happen while the table is built.
    struct Case {
        std::string name;
        QWidget* pane;
        const RefusalLines* lines;
        std::function<void()> change;
        std::function<QLabel*()> beside;
    };
    // Each change has to differ from what is stored, or nothing would be written and nothing
    // refused. The floor slider therefore goes to 3, or to 4 if it already stands at 3, as setting
    // a slider to its own value sends no signal. The refused pass stores nothing, so the same
    // actions are still real changes in the second pass.
    const std::vector<Case> cases = {
        {"polling: check every", &polling, &polling.refusals(), [&] { choose(*polling.intervalMenu(), 0); },
         [&] { return polling.intervalRefusal(); }},
        {"polling: stale after", &polling, &polling.refusals(), [&] { choose(*polling.staleMenu(), 0); },
         [&] { return polling.staleRefusal(); }},
        {"menu bar: meter", &menuBar, &menuBar.refusals(), [&] { menuBar.option(Settings::MenuBarMode::meter)->click(); },
         [&] { return menuBar.refusal(); }},
        {"launch: terminal", &launch, &launch.refusals(),
         [&] { choose(*launch.terminalMenu(), static_cast<int>(launch.terminalMenu()->entries().size()) - 1); },
         [&] { return launch.terminalRefusal(); }},
        {"launch: fallback", &launch, &launch.refusals(),
         [&] { choose(*launch.fallbackMenu(Provider::claude), 2); }, [&] { return launch.fallbackRefusal(); }},
        {"launch: floor", &launch, &launch.refusals(),
         [&] { launch.floorSlider()->setValue(launch.floorSlider()->value() == 3 ? 4 : 3); },
         [&] { return launch.floorRefusal(); }},
        {"launch: status-line tip", &launch, &launch.refusals(), [&] { launch.tipSwitch()->flip(); },
         [&] { return launch.tipRefusal(); }},
        {"notifications: near limit", &notifications, &notifications.refusals(),
         [&] { notifications.nearLimitSwitch()->flip(); }, [&] { return notifications.nearLimitRefusal(); }},
        {"notifications: expiring share", &notifications, &notifications.refusals(),
         [&] { choose(*notifications.percentMenu(), 0); }, [&] { return notifications.expiringRefusal(); }},
        {"notifications: back in action", &notifications, &notifications.refusals(),
         [&] { notifications.resetSwitch()->flip(); }, [&] { return notifications.resetRefusal(); }},
        {"profiles: pin", &profiles, &profiles.refusals(), [&] { pick(*row("claude-work").menu(), "Pin"); },
         [&] { return row("claude-work").refusalLine(); }},
        {"profiles: hide", &profiles, &profiles.refusals(),
         [&] { pick(*row("claude-home").menu(), "Hide from"); }, [&] { return row("claude-home").refusalLine(); }},
        {"projects: add a folder", &projects, &projects.refusals(), [&] { projects.addButton()->click(); },
         [&] { return projects.addRefusal(); }},
        {"projects: remove", &projects, &projects.refusals(),
         [&] { pick(*projects.rows().at(0)->moreMenu(), "Remove from Zumbrel"); },
         [&] { return projects.listRefusal(); }},
    };

    // The intact text must be taken before the damage, as it is put back for the second pass.
    const std::string good = contents(paths.config());
    const std::string sentence = testing::damageConfig(paths);
    // Cases of one pane follow each other, so every new refusal must also take the place of the
    // one before it in that pane.
    for (const Case& c : cases) {
        SCOPED_TRACE("refused: " + c.name);
        c.change();
        QLabel* line = c.beside();
        // Visibility is asked relative to the pane, so it doesn't depend on whether the pane's
        // window is on screen.
        ASSERT_TRUE(spinUntil([&] { return line->isVisibleTo(c.pane); }));
        // The sentence; "Add Folder" says it for each folder, one a line.
        EXPECT_EQ(line->text(), PlainText::text(sentence));
        // One refusal shows in a pane: the one beside the control used last.
        EXPECT_EQ(c.lines->shown(), line);
        // A refused change must leave the damaged file as it is, not replace it with a new
        // configuration.
        EXPECT_EQ(contents(paths.config()), "{ not json");
    }

    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the first change reads it.
    std::ofstream(paths.config(), std::ios::trunc) << good;
    for (const Case& c : cases) {
        SCOPED_TRACE("saved: " + c.name);
        QLabel* line = c.beside();
        // Taken anew for each case, because the case before it has just changed the file.
        const std::string before = contents(paths.config());
        // The refusal shown last in its pane, if this is it, goes with a change that is saved.
        c.change();
        // The file is waited for first because the line may already be gone: saving "check every"
        // clears the polling pane's last refusal, so for "stale after" shown() is null before
        // anything is written.
        ASSERT_TRUE(spinUntil([&] { return contents(paths.config()) != before; }));
        ASSERT_TRUE(spinUntil([&] { return c.lines->shown() == nullptr; }));
        // Holds for every case's own line, also for those an earlier refusal or save had already
        // hidden.
        EXPECT_FALSE(line->isVisibleTo(c.pane));
    }
}

}  // namespace
}  // namespace zumbrel
