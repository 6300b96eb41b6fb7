// The Launch pane: with the defaults, and with herdr installed, a fallback naming an account
// that was deleted by hand and a floor edited to 0.8.

#include <chrono>

#include "app/model/AppModel.hpp"
#include "app/screens/Screens.hpp"
#include "app/settings/LaunchPane.hpp"
#include "app/support/SampleHome.hpp"
#include "core/store/ConfigStore.hpp"

namespace zumbrel {
namespace {

using testing::SampleAccount;

const std::vector<SampleAccount> accounts = {{Provider::claude, "work", 0.32, 0.58, "max_5x"},
                                             {Provider::claude, "personal", 0.71, 0.9, "pro"},
                                             {Provider::codex, "team", 0.12, 0.35, "plus"}};

// The pane over a sample home whose settings `change` makes, as the settings window shows it.
std::unique_ptr<QWidget> pane(bool herdr, const std::function<void(Settings&)>& change) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home =
        new testing::SampleHome(accounts, now, {}, std::nullopt, [herdr](AppModel::Ports& ports, const ZumbrelPaths&) {
            ports.launching.herdrInstalled = [herdr] { return herdr; };
        });
    AppModel& model = home->model();
    ConfigStore(model.paths()).update([&](ZumbrelConfig& config) { change(config.settings); });
    model.reloadConfig();
    auto view = std::make_unique<LaunchPane>(model.settings(), model.launching());
    view->setFixedWidth(660);
    home->setParent(view.get());
    return view;
}

const screens::Registration defaults("settings-launch", [](ColorScheme) {
    return pane(false, [](Settings&) {});
});

const screens::Registration edited("settings-launch-herdr-removed", [](ColorScheme) {
    return pane(true, [](Settings& settings) {
        settings.fallback[Provider::claude] = Mapping::makeProfile(ProfileID("claude-old"));
        settings.fallback[Provider::codex] = Mapping::makeProfile(ProfileID("codex-team"));
        settings.minRemainingFraction = 0.8;
    });
});

}  // namespace
}  // namespace zumbrel
