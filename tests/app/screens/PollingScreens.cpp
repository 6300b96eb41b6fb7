// The Polling and Menu Bar panes of the settings window, each alone at the width of the window's
// detail area.

#include <chrono>
#include <functional>
#include <vector>

#include "app/kit/RefusalLines.hpp"
#include "app/model/AppModel.hpp"
#include "app/screens/Screens.hpp"
#include "app/settings/MenuBarPane.hpp"
#include "app/settings/PollingPane.hpp"
#include "app/support/SampleHome.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {
namespace {

using testing::SampleAccount;

// The width the settings window gives a pane at its first size.
constexpr int paneWidth = 659;

// `Pane` over a sample home with `accounts`, after `setUp` has put the model in its state.
template <class Pane>
std::unique_ptr<QWidget> pane(const std::vector<SampleAccount>& accounts, const std::function<void(AppModel&)>& setUp) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome(accounts, now);
    setUp(home->model());
    auto view = std::make_unique<Pane>(home->model());
    view->setFixedWidth(paneWidth);
    home->setParent(view.get());
    return view;
}

const std::vector<SampleAccount> accounts = {{Provider::claude, "work", 0.32, 0.58, "max_5x"},
                                             {Provider::codex, "personal", 0.12, 0.41, "plus"}};

const screens::Registration notChecked("settings-polling-not-checked", [](ColorScheme) {
    return pane<PollingPane>(accounts, [](AppModel& model) {
        StateStore(model.paths()).snapshots().update([](AppModel::Snapshots& all) { all.clear(); });
        model.reloadState();
    });
});

const screens::Registration checkedAndBusy("settings-polling-checked-busy", [](ColorScheme) {
    return pane<PollingPane>(accounts, [](AppModel& model) {
        model.apply({PollService::Event::Started{model.config().profiles.front().id}});
    });
});

const screens::Registration icon("settings-menu-bar-icon", [](ColorScheme) {
    return pane<MenuBarPane>(accounts, [](AppModel&) {});
});

// Every Claude account above 80 % of its five-hour window: the mark turns amber.
const screens::Registration meterWarning("settings-menu-bar-meter-warning", [](ColorScheme) {
    return pane<MenuBarPane>({{Provider::claude, "work", 0.86, 0.58, "max_5x"},
                              {Provider::claude, "side", 0.91, 0.40, "pro"}},
                             [](AppModel& model) {
                                 ConfigStore(model.paths()).update([](ZumbrelConfig& config) {
                                     config.settings.menuBarMode = Settings::MenuBarMode::meter;
                                 });
                                 model.reloadConfig();
                             });
});

// A choice the store refused: its sentence under the rows, the stored mode still selected.
const screens::Registration refused("settings-menu-bar-refused", [](ColorScheme) {
    auto view = pane<MenuBarPane>(accounts, [](AppModel&) {});
    auto& menuBar = static_cast<MenuBarPane&>(*view);
    menuBar.refusals().show(menuBar.refusal(), "/home/ada/.zumbrel/locks/config.lock: Read-only file system");
    return view;
});

}  // namespace
}  // namespace zumbrel
