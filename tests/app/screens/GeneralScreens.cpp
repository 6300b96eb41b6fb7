// The General page: as this build shows it, after Open at Login failed to change, and with an
// update on offer from an update framework.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/kit/SettingsSwitch.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Updater.hpp"
#include "app/platform/AutostartLoginItem.hpp"
#include "app/screens/Screens.hpp"
#include "app/settings/GeneralPane.hpp"
#include "app/support/FakeUpdateFramework.hpp"
#include "app/support/SampleHome.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The page over a sample home whose Open at Login is its autostart entry, after `setUp`.
std::unique_ptr<QWidget> page(UpdateSetup updates, const std::function<void(AppModel&, GeneralPane&)>& setUp) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome({{Provider::claude, "work", 0.32, 0.58, "max_5x"}}, now, std::move(updates),
                                         std::nullopt, [](AppModel::Ports& ports, const ZumbrelPaths& paths) {
                                             ports.loginItemService = std::make_shared<AutostartLoginItem>(
                                                 paths.user().home, std::map<std::string, std::string>{},
                                                 "/opt/Zumbrel/Zumbrel");
                                         });
    AppModel& model = home->model();
    model.requests().setOpenReport([](const std::string&) {});
    auto pane = std::make_unique<GeneralPane>(model);
    pane->setFixedWidth(660);
    setUp(model, *pane);
    home->setParent(pane.get());
    return pane;
}

const screens::Registration thisBuild("general-this-build", [](ColorScheme) {
    return page({}, [](AppModel&, GeneralPane&) {});
});

const screens::Registration failedLoginItem("general-login-item-failed", [](ColorScheme) {
    return page({}, [](AppModel& model, GeneralPane& pane) {
        // Where the autostart folder should be, a file: the entry can't be written.
        const fs::path config = model.realUser().home / ".config";
        fs::create_directories(config);
        std::ofstream(config / "autostart") << "\n";
        pane.loginSwitch()->flip();
    });
});

const screens::Registration available("general-update-available", [](ColorScheme) {
    UpdateSetup updates;
    updates.framework = [] {
        auto framework = std::make_unique<testing::FakeFramework>();
        framework->lastCheck = std::chrono::time_point_cast<Time::duration>(screens::now()) - 3h;
        return framework;
    };
    return page(updates, [](AppModel& model, GeneralPane&) {
        model.updater().setStatus(Updater::Status::available("0.7.0"));
    });
});

}  // namespace
}  // namespace zumbrel
