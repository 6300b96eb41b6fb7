#pragma once

#include <QtCore/QObject>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel::testing {

// An account of a sample home: its tool, its name, how much of its five-hour and weekly windows
// it has used, and its plan.
struct SampleAccount {
    Provider provider;
    std::string slug;
    double shortUsed;
    double weekUsed;
    std::string plan;
};

// A temporary home folder holding active accounts measured two minutes before `now`, and an app
// model over it whose clock stands at `now` and which polls no tool, updating itself through
// `updates`, its command-line helper at `bundledCLI` (none: the running app's), and whatever else
// `arrange` gives its ports. Both go with this object: give it to the view drawn from the model
// (`setParent`).
class SampleHome final : public QObject {
public:
    SampleHome(const std::vector<SampleAccount>& accounts, Time now, UpdateSetup updates = {},
               std::optional<std::string> bundledCLI = std::nullopt,
               const std::function<void(AppModel::Ports&, const ZumbrelPaths&)>& arrange = {}) {
        using namespace std::chrono_literals;
        namespace fs = std::filesystem;
        const fs::path root(folder_.path().toStdString());
        // The home where Zumbrel keeps it by default, so that views show it as the user would see it.
        ZumbrelPaths paths(root / "user" / ".zumbrel", RealUser{root / "user", "/bin/sh", "sample"});
        paths.prepare();
        fs::create_directories(root / "user");

        AppModel::Snapshots snapshots;
        ConfigStore(paths).update([&](ZumbrelConfig& config) {
            for (const SampleAccount& account : accounts) {
                const fs::path home = paths.profiles() / std::string(provider::cliName(account.provider)) / account.slug;
                fs::create_directories(home);
                Profile profile = Profile::make(account.provider, account.slug, account.slug,
                                                ProfileHome::makePath(home.string()), ProfileState::active, false, now);
                UsageSnapshot snapshot;
                snapshot.profileID = profile.id;
                snapshot.fetchedAt = now - 2min;
                snapshot.windows = {LimitWindow::make("five-hour", std::nullopt, "5-hour", account.shortUsed,
                                                      now + 3h + 12min, 18'000, LimitWindow::Kind::shortWindow),
                                    LimitWindow::make("week", std::nullopt, "Weekly", account.weekUsed, now + 96h,
                                                      604'800, LimitWindow::Kind::longWindow)};
                snapshot.identity = Identity{.email = account.slug + "@example.com", .plan = account.plan,
                                             .organization = std::nullopt};
                snapshot.outcome = FetchOutcome::ok();
                snapshots.insert_or_assign(profile.id, snapshot);
                config.profiles.push_back(std::move(profile));
            }
        });
        StateStore(paths).snapshots().update([&](AppModel::Snapshots& stored) { stored = snapshots; });

        auto runner = std::make_shared<LiveProcessRunner>();
        auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, fs::path>{}, "/bin/sh", root / "user",
                                                    "sample");
        const Clock clock = [now] { return now; };
        AdapterContext context(runner, locator, {{"PATH", "/usr/bin:/bin"}}, root / "user", clock, nullptr, 10s,
                               paths.state() / "poll-cwd");
        AppModel::Ports ports;
        ports.adapters = [](Provider) -> std::shared_ptr<const ProviderAdapter> { return nullptr; };
        ports.updates = std::move(updates);
        ports.bundledCLI = std::move(bundledCLI);
        if (arrange) arrange(ports, paths);
        model_ = new AppModel(paths, context, clock, (root / "user").string(), ports, this);
    }

    AppModel& model() const { return *model_; }

private:
    QTemporaryDir folder_;
    AppModel* model_ = nullptr;
};

}  // namespace zumbrel::testing
