// The whole panel over a home folder made for the picture: no account, one, and five.

#include <QtCore/QTemporaryDir>

#include <chrono>
#include <filesystem>

#include "app/model/AppModel.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/screens/Screens.hpp"
#include "process/CLILocator.hpp"
#include "process/LiveProcessRunner.hpp"
#include "store/ConfigStore.hpp"
#include "store/StateStore.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = LimitWindow::Kind;

struct Account {
    Provider provider;
    const char* slug;
    double shortUsed;
    double weekUsed;
    const char* plan;
};

// A home folder that lives as long as the panel drawn from it.
class Home final : public QObject {
public:
    QTemporaryDir folder;
};

std::unique_ptr<QWidget> panel(const std::vector<Account>& accounts) {
    auto* home = new Home;
    const fs::path root(home->folder.path().toStdString());
    ZumbrelPaths paths(root / "home", RealUser{root / "user", "/bin/sh", "screens"});
    paths.prepare();
    fs::create_directories(root / "user");
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());

    AppModel::Snapshots snapshots;
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        for (const Account& account : accounts) {
            const std::string tool(provider::cliName(account.provider));
            const fs::path folder = paths.profiles() / tool / account.slug;
            fs::create_directories(folder);
            Profile profile = Profile::make(account.provider, account.slug, account.slug,
                                            ProfileHome::makePath(folder.string()), ProfileState::active, false, now);
            UsageSnapshot snapshot;
            snapshot.profileID = profile.id;
            snapshot.fetchedAt = now - 2min;
            snapshot.windows = {
                LimitWindow::make("five-hour", std::nullopt, "5-hour", account.shortUsed, now + 3h + 12min, 18'000,
                                  Kind::shortWindow),
                LimitWindow::make("week", std::nullopt, "Weekly", account.weekUsed, now + 96h, 604'800, Kind::longWindow)};
            snapshot.identity = Identity{.email = std::string(account.slug) + "@example.com", .plan = account.plan,
                                         .organization = std::nullopt};
            snapshot.outcome = FetchOutcome::ok();
            snapshots.insert_or_assign(profile.id, snapshot);
            config.profiles.push_back(std::move(profile));
        }
    });
    StateStore(paths).snapshots().update([&](AppModel::Snapshots& stored) { stored = snapshots; });

    auto runner = std::make_shared<LiveProcessRunner>();
    auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, fs::path>{}, "/bin/sh", root / "user",
                                                "screens");
    const Clock clock = [now] { return now; };
    AdapterContext context(runner, locator, {{"PATH", "/usr/bin:/bin"}}, root / "user", clock, nullptr, 10s,
                           paths.state() / "poll-cwd");
    AppModel::Ports ports;
    ports.adapters = [](Provider) -> std::shared_ptr<const ProviderAdapter> { return nullptr; };
    auto* model = new AppModel(paths, context, clock, (root / "user").string(), ports, home);
    auto view = std::make_unique<PopoverView>(*model, false);
    home->setParent(view.get());
    // The data counts as seen, so that the bars stand at their values.
    model->setSeenThrough(now);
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

}  // namespace
}  // namespace zumbrel
