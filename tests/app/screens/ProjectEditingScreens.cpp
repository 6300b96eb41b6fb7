// Project editing: the projects pane empty and with rows, project pages in their states, the
// logged-out explanation and the default-login notes.

#include <QtGui/QEnterEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/editing/MigrationNote.hpp"
#include "app/editing/ProjectListRow.hpp"
#include "app/editing/ProjectPage.hpp"
#include "app/editing/ProjectsPane.hpp"
#include "app/editing/WhyLoggedOut.hpp"
#include "app/kit/Callout.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/ProjectEditorModel.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"
#include "core/projects/ProjectRegistry.hpp"
#include "core/store/ConfigStore.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using screens::captioned;
using screens::rows;
using testing::SampleAccount;
using Cells = std::vector<std::unique_ptr<QWidget>>;

const std::vector<SampleAccount> accounts = {{Provider::claude, "work", 0.32, 0.58, "max_5x"},
                                             {Provider::claude, "personal", 0.71, 0.9, "pro"},
                                             {Provider::codex, "team", 0.12, 0.35, "plus"}};
// These ids must match the sample accounts above, tool first and then name: "work" under Claude is
// claude-work. After a rename there, the rules and mappings below would point at no account.
const ProfileID work("claude-work");
const ProfileID personal("claude-personal");

Time now() { return std::chrono::time_point_cast<Time::duration>(screens::now()); }

// A sample home whose projects `change` makes; `folders` are made in the user's home first.
testing::SampleHome* sampleHome(const std::vector<std::string>& folders,
                                const std::function<void(ZumbrelConfig&, const std::string& home)>& change) {
    // The caller takes over this home and must give it a parent; pane() and page() both hang it on
    // their view.
    auto* home = new testing::SampleHome(accounts, now());
    AppModel& model = home->model();
    // Missing parent folders are made as well, and a folder that already exists is no error. A
    // project whose folder isn't listed here is registered without one on disk.
    for (const std::string& folder : folders) fs::create_directories(fs::path(model.homeDirectory()) / folder);
    // The change goes through the store into the file, not into the model's copy, which is why the
    // model has to reload before anything reads its projects.
    ConfigStore(model.paths()).update([&](ZumbrelConfig& config) { change(config, model.homeDirectory()); });
    model.reloadConfig();
    return home;
}

// `hovered` counts rows from zero, and a negative value leaves the pointer off them all.
std::unique_ptr<QWidget> pane(const std::function<void(ZumbrelConfig&, const std::string&)>& change,
                              const std::vector<std::string>& folders, int hovered = -1) {
    testing::SampleHome* home = sampleHome(folders, change);
    auto view = std::make_unique<ProjectsPane>(home->model(), false);
    view->setFixedWidth(660);
    home->setParent(view.get());
    if (hovered >= 0) {
        // at() throws when the pane has no such row, so a wrong index stops here and never draws a
        // picture without its hover.
        ProjectListRow* row = view->rows().at(static_cast<std::size_t>(hovered));
        // The event is handed straight to the row and handled before sendEvent returns, so the
        // hover needs no real pointer and no event loop.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(row, &enter);
    }
    return view;
}

const screens::Registration emptyPane("settings-projects-empty", [](ColorScheme) {
    return pane([](ZumbrelConfig&, const std::string&) {}, {});
});

// A folder whose path is too long for its line.
const std::string archive = "clients/northwind/2019/a/very/long/path/to/the/archive/of/old/projects";

// Four kinds of row: a project with rules and a mapping, one with a display name, one whose folder
// is missing, and one with every tool off and a long path. The last argument puts the pointer on
// the row at index 1.
const screens::Registration listedPane("settings-projects", [](ColorScheme) {
    return pane(
        [](ZumbrelConfig& config, const std::string& home) {
            Project app{.path = home + "/code/zumbrel", .addedAt = now()};
            // The rule names both Claude accounts of the sample home, so it is a stored limit that
            // leaves neither of them out.
            app.rules[Provider::claude] = Rule::only({work, personal});
            app.mapping[Provider::claude] = Mapping::makeProfile(work);
            Project site{.path = home + "/code/website", .addedAt = now(), .name = "Company site"};
            // This path is left out of the folder list below, so the project is registered but its
            // folder doesn't exist.
            Project gone{.path = home + "/old/prototype", .addedAt = now()};
            Project quiet{.path = home + "/" + archive, .addedAt = now()};
            // Goes through every provider, so a tool added to allCases is turned off here too.
            for (const Provider tool : provider::allCases) quiet.rules[tool] = Rule::off();
            config.projects = {app, site, gone, quiet};
        },
        {"code/zumbrel", "code/website", archive}, 1);
});

// The page of the first project as `change` stores it, its editor changed by `edit`.
std::unique_ptr<QWidget> page(const std::function<void(ZumbrelConfig&, const std::string&)>& change,
                              const std::vector<std::string>& folders,
                              const std::function<void(ProjectEditorModel&)>& edit) {
    testing::SampleHome* home = sampleHome(folders, change);
    AppModel& model = home->model();
    // front() needs `change` to have stored at least one project. The reference points into the
    // model's configuration, so it must not be used after a reload.
    const Project& project = model.config().projects.front();
    std::unique_ptr<ProjectEditorModel> editor =
        ProjectEditorModel::make(project.registration(), model.paths(), model.snapshots());
    // The edits are made before the page exists, so it is built on the edited state.
    edit(*editor);
    // The page takes the editor by reference and doesn't get the unique_ptr, so something else has
    // to keep the editor alive.
    auto view = std::make_unique<ProjectPage>(model, *editor, false, [] {});
    view->setFixedWidth(660);
    // The view takes the editor over here. Left in the unique_ptr, it would be deleted on return,
    // while the page still refers to it.
    editor.release()->setParent(view.get());
    home->setParent(view.get());
    return view;
}

// The folder list is empty, so this project's folder is missing on disk as well.
const screens::Registration narrowedPage("project-page", [](ColorScheme) {
    return page(
        [](ZumbrelConfig& config, const std::string& home) {
            Project app{.path = home + "/code/zumbrel", .addedAt = now()};
            app.mapping[Provider::claude] = Mapping::makeProfile(personal);
            // Off with a stated reason, unlike the plain Rule::off() in the list of projects.
            app.rules[Provider::codex] = Rule::off(Rule::OffReason::noAccountsLeft);
            config.projects = {app};
        },
        {},
        [](ProjectEditorModel& editor) {
            // The order counts: the toggles flip accounts in whatever selection the switch to
            // `only` leaves behind.
            editor.setKind(ProjectEditorModel::Choice::Kind::only, Provider::claude);
            editor.toggle(personal, Provider::claude);
            editor.toggle(work, Provider::claude);
            // The text comes from the real error, so the picture follows its wording, though no
            // save has failed. The path is only part of the message and isn't the sample home's.
            editor.setError(ProjectError::changedElsewhere("/home/ann/code/zumbrel").what());
        });
});

const screens::Registration allPage("project-page-all", [](ColorScheme) {
    return page(
        [](ZumbrelConfig& config, const std::string& home) {
            Project app{.path = home + "/code/zumbrel", .addedAt = now(), .name = "Zumbrel"};
            app.mapping[Provider::claude] = Mapping::makeProfile(personal);
            config.projects = {app};
        },
        {"code/zumbrel"},
        [](ProjectEditorModel& editor) { editor.setKind(ProjectEditorModel::Choice::Kind::off, Provider::codex); });
});

// The tool and the account are all that vary. Two profiles of one tool are made from the same
// arguments, so a caller that needs them told apart must change the id itself.
Profile sampleProfile(Provider tool, std::optional<Account> account) {
    Profile profile = Profile::make(tool, "work", "work", ProfileHome::makeDefault(), ProfileState::active, false, now());
    profile.account = std::move(account);
    return profile;
}

const screens::Registration whyLoggedOut("why-logged-out", [](ColorScheme) {
    const Account recorded("ann@example.com", std::nullopt);
    const Account drift("bob@example.com", std::nullopt);
    std::vector<Cells> cells;
    // One row for each tool, with the same two cases side by side: another account is logged in
    // than the recorded one, or none is.
    for (const Provider tool : {Provider::claude, Provider::codex}) {
        Cells row;
        row.push_back(captioned(std::make_unique<WhyLoggedOut>(sampleProfile(tool, recorded), drift), "drift"));
        row.push_back(captioned(std::make_unique<WhyLoggedOut>(sampleProfile(tool, recorded), std::nullopt),
                                "logged out"));
        cells.push_back(std::move(row));
    }
    return rows(std::move(cells));
});

const screens::Registration migrationNotes("migration-notes", [](ColorScheme) {
    const Account ann("ann@example.com", std::nullopt);
    Profile defaultLogin = sampleProfile(Provider::claude, ann);
    // Without an id of its own, this profile would be made just like the other Claude profile it
    // is compared with below.
    defaultLogin.id = ProfileID("claude-default");
    // The first case spells the address as ANN, so its caption holds only if letter case is
    // ignored when accounts are compared. In both cases the list includes the default login
    // itself, which must not count as another account.
    const std::vector<std::pair<std::vector<Profile>, const char*>> cases = {
        {{defaultLogin, sampleProfile(Provider::claude, Account("ANN@example.com", std::nullopt))},
         "the same account as another"},
        {{defaultLogin}, "its own account"},
    };
    std::vector<Cells> cells;
    for (const auto& [among, caption] : cases) {
        const MigrationNote note = migrationNote(defaultLogin, among);
        auto callout = std::make_unique<Callout>(Callout::Tone::info, QString::fromStdString(note.title),
                                                 QString::fromStdString(note.detail));
        callout->setFixedWidth(480);
        Cells row;
        row.push_back(captioned(std::move(callout), QString::fromUtf8(caption)));
        cells.push_back(std::move(row));
    }
    return rows(std::move(cells));
});

}  // namespace
}  // namespace zumbrel
