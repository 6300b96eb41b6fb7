// The whole panel over a home folder made for the picture: no account, one, five, and eight (more
// than the panel's height holds, so the list scrolls); and a home whose configuration or usage
// data can't be read.

#include <chrono>
#include <fstream>
#include <functional>

#include "app/popover/PopoverView.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {
namespace {

using testing::SampleAccount;

// The panel over a sample home with `accounts`, after `setUp` has done to the home what it shows.
std::unique_ptr<QWidget> panel(const std::vector<SampleAccount>& accounts,
                               const std::function<void(AppModel&)>& setUp = {}) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome(accounts, now);
    home->model().requests().setOpenReport([](const std::string&) {});
    if (setUp) setUp(home->model());
    auto view = std::make_unique<PopoverView>(home->model(), false);
    home->setParent(view.get());
    // The data counts as seen, so that the bars stand at their values.
    home->model().setSeenThrough(now);
    return view;
}

const screens::Registration noAccount("popover-no-account", [](ColorScheme) { return panel({}); });

const screens::Registration oneAccount("popover-one-account", [](ColorScheme) {
    return panel({{Provider::claude, "work", 0.32, 0.58, "max_5x"}});
});

const screens::Registration fiveAccounts("popover-five-accounts", [](ColorScheme) {
    return panel({{Provider::claude, "work", 0.32, 0.58, "max_5x"},
                  {Provider::claude, "personal", 0.71, 0.9, "pro"},
                  {Provider::codex, "team", 0.12, 0.35, "plus"},
                  {Provider::codex, "side", 0.95, 0.97, "plus"},
                  {Provider::antigravity, "lab", 0.4, 0.2, "pro"}});
});

const screens::Registration eightAccounts("popover-eight-accounts", [](ColorScheme) {
    return panel({{Provider::claude, "work", 0.32, 0.58, "max_5x"},
                  {Provider::claude, "personal", 0.71, 0.9, "pro"},
                  {Provider::claude, "client", 0.05, 0.22, "max_20x"},
                  {Provider::claude, "research", 0.54, 0.61, "pro"},
                  {Provider::codex, "team", 0.12, 0.35, "plus"},
                  {Provider::codex, "side", 0.95, 0.97, "plus"},
                  {Provider::codex, "night", 0.27, 0.44, "pro"},
                  {Provider::antigravity, "lab", 0.4, 0.2, "pro"}});
});

// config.json written over with something that isn't JSON, its previous version kept beside it.
void damageConfig(AppModel& model) {
    ConfigStore(model.paths()).update([](ZumbrelConfig&) {});  // the backup: the version before
    std::ofstream(model.paths().config(), std::ios::trunc) << "{ \"schemaVersion\": 2, \"profiles\": [";
    model.reloadConfig();
}

// Started on a damaged configuration: no account is known.
const screens::Registration configUnreadable("popover-config-unreadable", [](ColorScheme) {
    return panel({}, damageConfig);
});

// Damaged while the app runs: the accounts last read stay, under the file's trouble.
const screens::Registration configUnreadableAccounts("popover-config-unreadable-accounts", [](ColorScheme) {
    return panel({{Provider::claude, "work", 0.32, 0.58, "max_5x"}, {Provider::codex, "team", 0.12, 0.35, "plus"}},
                 damageConfig);
});

// The usage snapshots can't be read: the figures last read stay.
const screens::Registration usageUnreadable("popover-usage-data-unreadable", [](ColorScheme) {
    return panel({{Provider::claude, "work", 0.32, 0.58, "max_5x"}, {Provider::codex, "team", 0.12, 0.35, "plus"}},
                 [](AppModel& model) {
                     StateStore(model.paths()).snapshots().update([](AppModel::Snapshots&) {});
                     std::ofstream(model.paths().stateFile("snapshots.json"), std::ios::trunc) << "{ \"claude-work\": ";
                     model.reloadState();
                 });
});

}  // namespace
}  // namespace zumbrel
