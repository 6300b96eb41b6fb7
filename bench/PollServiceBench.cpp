// What the poll service adds on top of the tools' own run time, with adapters that answer at once
// (no process is started), on a temporary home:
//   ForcedRefreshOfTenAccounts   a forced refresh of ten accounts without transcripts
//   NothingNewPoll               a forced refresh of one Claude account whose transcripts are the
//                                generated corpus (TranscriptCorpus.hpp), none changed since the
//                                last poll: CPU time of the whole process, workers included

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TranscriptCorpus.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/usage/PollService.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstantAdapter final : public ProviderAdapter {
public:
    explicit InstantAdapter(std::shared_ptr<std::atomic<Time::rep>> clock) : clock_(std::move(clock)) {}
    Provider provider() const override { return Provider::claude; }
    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext&, std::stop_token) const override {
        UsageSnapshot s;
        s.profileID = profile.id;
        s.fetchedAt = Time{Duration{clock_->load()}};
        s.identity = Identity{std::string("ann@example.com"), std::string("max"), std::nullopt};
        s.windows = {LimitWindow::make("five_hour", std::nullopt, "5h", 0.1, s.fetchedAt + 3h, 18000,
                                       LimitWindow::Kind::shortWindow)};
        s.outcome = FetchOutcome::ok();
        return s;
    }

private:
    std::shared_ptr<std::atomic<Time::rep>> clock_;
};

// A home folder and a user's home in a temporary folder, removed at the end.
struct TemporaryHome {
    fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "zumbrel-bench-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    RealUser user{dir / "user", "/bin/sh", "bench"};
    ZumbrelPaths paths{dir / "home", user};

    TemporaryHome() {
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        fs::create_directories(user.home);
        paths.prepare();
    }
    ~TemporaryHome() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
};

void BM_ForcedRefreshOfTenAccounts(benchmark::State& state) {
    const TemporaryHome home;
    const fs::path& dir = home.dir;
    const RealUser& user = home.user;
    const ZumbrelPaths& paths = home.paths;

    auto clock = std::make_shared<std::atomic<Time::rep>>(systemNow().time_since_epoch().count());
    std::vector<Profile> profiles;
    for (int i = 0; i < 10; ++i) {
        const std::string slug = "p" + std::to_string(i);
        const fs::path folder = dir / "profiles" / slug;
        fs::create_directories(folder);
        Profile p = Profile::make(Provider::claude, slug, slug, ProfileHome::makePath(folder.string()),
                                  ProfileState::active, false, Time{Duration{clock->load()}});
        p.account = Account("ann@example.com", std::nullopt);
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(p); });
        profiles.push_back(p);
    }
    AdapterContext context{nullptr, nullptr, {}, user.home, [clock] { return Time{Duration{clock->load()}}; },
                           nullptr, 30s, dir / "cwd"};
    auto adapter = std::make_shared<InstantAdapter>(clock);
    PollService service(paths, context, [adapter](Provider) { return adapter; }, 2, 10s);
    const Settings settings;
    service.refresh(profiles, settings, PollService::Policy::force());  // the documents exist from here on

    for (auto _ : state) {
        clock->fetch_add(Duration(2min).count());
        benchmark::DoNotOptimize(service.refresh(profiles, settings, PollService::Policy::force()));
    }
    // items_per_second is accounts per second; its inverse is the time each account adds.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(profiles.size()));
}
BENCHMARK(BM_ForcedRefreshOfTenAccounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NothingNewPoll(benchmark::State& state) {
    const bench::Corpus& corpus = bench::Corpus::shared();
    const TemporaryHome home;
    const fs::path& dir = home.dir;
    const RealUser& user = home.user;
    const ZumbrelPaths& paths = home.paths;

    // The profile's transcripts are the corpus.
    const fs::path folder = dir / "profiles" / "work";
    fs::create_directories(folder);
    fs::create_directory_symlink(corpus.projects, folder / "projects");
    auto clock = std::make_shared<std::atomic<Time::rep>>(bench::kNow.time_since_epoch().count());
    Profile profile = Profile::make(Provider::claude, "work", "work", ProfileHome::makePath(folder.string()),
                                    ProfileState::active, false, Time{Duration{clock->load()}});
    profile.account = Account("ann@example.com", std::nullopt);
    ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(profile); });
    const std::vector<Profile> profiles{profile};

    AdapterContext context{nullptr, nullptr, {}, user.home, [clock] { return Time{Duration{clock->load()}}; },
                           TimeZone::named("Europe/Berlin"), 30s, dir / "cwd"};
    auto adapter = std::make_shared<InstantAdapter>(clock);
    PollService service(paths, context, [adapter](Provider) { return adapter; }, 2, 10s);
    const Settings settings;
    // The first poll counts the whole corpus; every later one finds nothing new.
    service.refresh(profiles, settings, PollService::Policy::force());
    const fs::path ledger = paths.stateFile("tokens-" + profile.id.rawValue + ".json");

    for (auto _ : state) {
        clock->fetch_add(Duration(1s).count());
        const auto result = service.refresh(profiles, settings, PollService::Policy::force());
        if (!result.at(profile.id).tokens) state.SkipWithError("the poll gave no token totals");
    }
    std::error_code ignored;
    state.counters["ledger MiB"] = static_cast<double>(fs::file_size(ledger, ignored)) / 1048576.0;
}
BENCHMARK(BM_NothingNewPoll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace zumbrel
