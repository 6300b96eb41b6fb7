#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/model/AppModel.hpp"
#include "app/model/Problems.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"
#include "core/support/StoredDate.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A tool whose every poll is counted and measures the account at the test's clock.
// A good reading of an account at `at`: one five-hour window `used` up, resetting at `resets`
// (none: three hours later); no `used`: no window at all.
inline UsageSnapshot reading(const ProfileID& id, Time at, std::optional<double> used = 0.25,
                             std::optional<Time> resets = std::nullopt) {
    UsageSnapshot snapshot;
    snapshot.profileID = id;
    snapshot.fetchedAt = at;
    if (used)
        snapshot.windows = {LimitWindow::make("five_hour", std::nullopt, "5h", *used, resets.value_or(at + 3h), 18000,
                                              LimitWindow::Kind::shortWindow)};
    snapshot.outcome = FetchOutcome::ok();
    return snapshot;
}

class CountingTool final : public ProviderAdapter {
public:
    explicit CountingTool(Clock clock) : clock_(std::move(clock)) {}
    Provider provider() const override { return Provider::claude; }
    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext&, std::stop_token) const override {
        polls.fetch_add(1);
        return reading(profile.id, clock_());
    }
    std::optional<Identity> fetchIdentity(const Profile&, const AdapterContext&, std::stop_token) const override {
        return std::nullopt;
    }
    mutable std::atomic<int> polls{0};

private:
    Clock clock_;
};

// Damages the home's config.json in place, as a bad edit does; gives the sentence the store then
// refuses every read and change with.
inline std::string damageConfig(const ZumbrelPaths& paths) {
    std::ofstream(paths.config(), std::ios::trunc) << "{ not json";
    try {
        ConfigStore(paths).load();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "config.json still reads";
    return {};
}

// Waits (at most 20 seconds) until the file exists.
inline void waitForFile(const fs::path& file) {
    for (int i = 0; i < 2000 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
}

// A tool whose polls wait until the test creates its gate file, whatever the stop request says.
class BlockedTool final : public ProviderAdapter {
public:
    explicit BlockedTool(fs::path gate) : gate_(std::move(gate)) {}
    Provider provider() const override { return Provider::claude; }
    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext&, std::stop_token) const override {
        polls.fetch_add(1);
        waitForFile(gate_);
        return reading(profile.id, systemNow(), std::nullopt);
    }
    std::optional<Identity> fetchIdentity(const Profile&, const AdapterContext&, std::stop_token) const override {
        return std::nullopt;
    }
    mutable std::atomic<int> polls{0};

private:
    fs::path gate_;
};

// An app model over a temporary home, its one tool counted, its clock standing still; the test
// adds Claude accounts and their snapshots to the home.
class ModelFixture : public ::testing::Test {
protected:
    TempDir dir;
    ZumbrelPaths paths{dir / "home", RealUser{dir / "user", "/bin/sh", "tester"}};
    const Time start = Time{std::chrono::milliseconds(roundedMilliseconds(systemNow()))};
    Clock clock = [this] { return start; };
    std::shared_ptr<CountingTool> tool = std::make_shared<CountingTool>(clock);
    // How the model's app updates itself; none: as this platform's app, no framework.
    UpdateSetup updates;

    void SetUp() override {
        paths.prepare();
        fs::create_directories(dir / "user");
    }

    // The model points the process's problem log at this home; the next test starts without one.
    void TearDown() override {
        Problems::waitUntilDrained();
        Problems::setLog(std::nullopt);
    }

    // The tools' context of the test's user, the tools found at `overrides` (none: on no path).
    AdapterContext context(std::map<Provider, fs::path> overrides = {}) const {
        auto runner = std::make_shared<LiveProcessRunner>();
        auto locator = std::make_shared<CLILocator>(runner, std::move(overrides), "/bin/sh", dir / "user", "tester");
        return AdapterContext(runner, locator, {{"PATH", "/usr/bin:/bin"}}, dir / "user", clock, nullptr, 10s,
                              paths.state() / "poll-cwd");
    }

    // `ports` besides the counted tool; the tools' executables (for signing in) at `tools`.
    std::unique_ptr<AppModel> model(AppModel::Ports ports = {}, std::map<Provider, fs::path> tools = {}) {
        ports.adapters = [tool = tool](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
            return provider == Provider::claude ? tool : nullptr;
        };
        ports.updates = updates;
        return std::make_unique<AppModel>(paths, context(std::move(tools)), clock, (dir / "user").string(), ports);
    }

    void add(const std::string& slug, bool hidden = false) {
        const fs::path folder = paths.profiles() / "claude" / slug;
        fs::create_directories(folder);
        auto profile = Profile::make(Provider::claude, slug, slug, ProfileHome::makePath(folder.string()),
                                     ProfileState::active, hidden, start);
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(profile); });
    }

    void measured(const std::string& slug, Time at, double used = 0.5) { measured(ProfileID("claude-" + slug), at, used); }

    // A reading of any tool's account at `at`: its one five-hour window `used` up.
    void measured(const ProfileID& id, Time at, double used = 0.5) {
        const UsageSnapshot s = reading(id, at, used, start + 3h);
        StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) { all.insert_or_assign(s.profileID, s); });
    }
};

}  // namespace zumbrel::testing
