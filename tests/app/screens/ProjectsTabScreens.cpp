// The popover's Projects tab: with no projects, with several, with a folder that has gone, with
// tools limited to some accounts, and with a section under the pointer; and the panel showing it.

#include <chrono>
#include <filesystem>
#include <functional>

#include <QtWidgets/QMenu>

#include "app/model/AppModel.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/popover/ProjectsTab.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"
#include "core/store/ConfigStore.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::SampleAccount;

const std::vector<SampleAccount> accounts = {{Provider::claude, "work", 0.32, 0.58, "max_5x"},
                                             {Provider::claude, "personal", 0.71, 0.9, "pro"},
                                             {Provider::codex, "team", 0.12, 0.35, "plus"},
                                             {Provider::codex, "side", 0.45, 0.97, "plus"},
                                             {Provider::codex, "lab", 0.2, 0.3, "plus"}};

// A project in the sample user's ~/code/<folder>, its folder made unless it is to be missing.
Project project(const AppModel& model, const std::string& folder, bool exists = true) {
    const fs::path path = fs::path(model.homeDirectory()) / "code" / folder;
    if (exists) fs::create_directories(path);
    Project p;
    p.path = path.string();
    p.addedAt = std::chrono::time_point_cast<Time::duration>(screens::now());
    return p;
}

// Registers projects in the sample home's configuration (and may change its accounts).
using Setup = std::function<void(const AppModel&, ZumbrelConfig&)>;

testing::SampleHome* home(const Setup& setUp) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome(accounts, now);
    AppModel& model = home->model();
    ConfigStore(model.paths()).update([&](ZumbrelConfig& config) { setUp(model, config); });
    model.reloadConfig();
    model.setSeenThrough(now);
    return home;
}

// The tab, drawing the section of ~/code/<hovered> as if the pointer were over it.
std::unique_ptr<QWidget> tab(const Setup& make,
                             const std::optional<std::string>& hovered = std::nullopt) {
    auto* sample = home(make);
    std::optional<std::string> previewHover;
    if (hovered) previewHover = (fs::path(sample->model().homeDirectory()) / "code" / *hovered).string();
    auto view = std::make_unique<ProjectsTab>(sample->model(), previewHover);
    view->setFixedWidth(PopoverView::panelWidth - 16);
    sample->setParent(view.get());
    return view;
}

// Two projects: one on auto everywhere, one that maps Claude to an account and turns Codex off.
void twoProjects(const AppModel& model, ZumbrelConfig& config) {
    Project app = project(model, "zumbrel-app");
    Project site = project(model, "client-site");
    site.name = "Client Site";
    site.mapping[Provider::claude] = Mapping::makeProfile(ProfileID("claude-personal"));
    site.rules[Provider::codex] = Rule::off();
    config.projects = {app, site};
}

const screens::Registration empty("projects-empty", [](ColorScheme) {
    return tab([](const AppModel&, ZumbrelConfig&) {});
});

const screens::Registration rows("projects-rows", [](ColorScheme) { return tab(twoProjects); });

const screens::Registration missing("projects-missing-folder", [](ColorScheme) {
    return tab([](const AppModel& model, ZumbrelConfig& config) {
        Project gone = project(model, "old-prototype", false);
        gone.mapping[Provider::codex] = Mapping::makeProfile(ProfileID("codex-side"));
        config.projects = {project(model, "zumbrel-app"), gone};
    });
});

// Codex limited to one of its three accounts, then to two; Claude limited to an account that
// has since been hidden, so no account can be chosen for it.
const screens::Registration limited("projects-limited", [](ColorScheme) {
    return tab([](const AppModel& model, ZumbrelConfig& config) {
        for (Profile& profile : config.profiles)
            if (profile.id == ProfileID("claude-personal")) profile.hidden = true;
        Project one = project(model, "client-site");
        one.rules[Provider::codex] = Rule::only({ProfileID("codex-team")});
        one.rules[Provider::claude] = Rule::only({ProfileID("claude-personal")});
        Project two = project(model, "research");
        two.rules[Provider::codex] = Rule::only({ProfileID("codex-team"), ProfileID("codex-lab")});
        two.mapping[Provider::codex] = Mapping::makeProfile(ProfileID("codex-side"));
        config.projects = {one, two};
    });
});

const screens::Registration hover("projects-hover", [](ColorScheme) { return tab(twoProjects, "zumbrel-app"); });

const screens::Registration panel("popover-projects", [](ColorScheme) {
    auto* sample = home(twoProjects);
    auto view = std::make_unique<PopoverView>(sample->model(), false);
    view->setTab(PopoverView::Tab::projects);
    sample->setParent(view.get());
    return view;
});

// The mapping menu of a limited tool line, laid out as a plain view so that it can be drawn.
const screens::Registration menu("projects-mapping-menu", [](ColorScheme) {
    ProjectsViewModel::ToolLine line;
    line.provider = Provider::codex;
    line.mapping = Mapping::makeProfile(ProfileID("codex-team"));
    line.resolved = ProfileID("codex-team");
    line.viaAuto = false;
    line.options = {{ProfileID("codex-team"), "88% left"}, {ProfileID("codex-lab"), "no data"}};
    line.limited = true;
    line.disallowed = 1;
    auto view = std::make_unique<QWidget>();
    auto* tool = new ToolLineView(line, true, {}, {}, {}, view.get());
    tool->hide();
    QMenu* shown = tool->mappingMenu();
    shown->setParent(view.get(), Qt::Widget);
    shown->adjustSize();
    view->setFixedSize(shown->sizeHint());
    return view;
});

}  // namespace
}  // namespace zumbrel
