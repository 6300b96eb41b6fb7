// The Notifications pane: with a notification server that shows notices, with none answering,
// and with near-limit notices turned off.

#include <chrono>

#include "app/model/AppModel.hpp"
#include "app/model/NotificationPort.hpp"
#include "app/screens/Screens.hpp"
#include "app/settings/NotificationsPane.hpp"
#include "app/support/SampleHome.hpp"
#include "core/store/ConfigStore.hpp"

namespace zumbrel {
namespace {

using testing::SampleAccount;

// A server that answers every look at once: it shows notices, or it doesn't.
class AnsweringServer final : public NotificationPort {
public:
    explicit AnsweringServer(bool shows) : shows_(shows) {}
    void install(Relaunch) override {}
    bool authorised() const override { return shows_; }
    void post(const std::vector<PlannedNotification>&, std::function<void(std::vector<Failure>)> done) override {
        done({});
    }

private:
    bool shows_;
};

std::unique_ptr<QWidget> pane(bool shows, const std::function<void(Settings::Notifications&)>& change) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome({{Provider::claude, "work", 0.32, 0.58, "max_5x"}}, now);
    AppModel& model = home->model();
    model.notifications().install(std::make_shared<AnsweringServer>(shows));
    ConfigStore(model.paths()).update([&](ZumbrelConfig& config) { change(config.settings.notifications); });
    model.reloadConfig();
    auto view = std::make_unique<NotificationsPane>(model.settings(), model.notifications());
    // Answered before the picture is sized, as the pane asks again once it shows.
    model.notifications().probe();
    view->setFixedWidth(660);
    home->setParent(view.get());
    return view;
}

const screens::Registration allowed("settings-notifications", [](ColorScheme) {
    return pane(true, [](Settings::Notifications&) {});
});

const screens::Registration denied("settings-notifications-denied", [](ColorScheme) {
    return pane(false, [](Settings::Notifications&) {});
});

const screens::Registration nearLimitOff("settings-notifications-near-limit-off", [](ColorScheme) {
    return pane(true, [](Settings::Notifications& notifications) { notifications.nearLimitEnabled = false; });
});

}  // namespace
}  // namespace zumbrel
