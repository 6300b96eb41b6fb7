// What one redraw of the tray costs with 20 accounts polled: the menu-bar content (the ranking
// included, as the app model computes it) and the tray icon drawn at all its sizes, doubled for a
// dense screen. Goal: well under 1 ms a redraw.
//
// For scale, the content alone in each mode, and the tray icon alone for each body.
//
// On the offscreen platform.

#include <benchmark/benchmark.h>

#include "AppBenchMain.hpp"

#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

#include <chrono>
#include <string>

#include "app/kit/MenuBarDrawing.hpp"
#include "app/model/DerivedValues.hpp"
#include "app/model/MenuBarViewModel.hpp"

namespace {

using namespace zumbrel;
using namespace std::chrono_literals;

const Time now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 9h + 30min;

// 20 active accounts of the three tools, each polled a minute ago with a five-hour and a weekly
// window at different levels; one of them about to reset with capacity left, so the spark shows.
struct Accounts {
    ZumbrelConfig config;
    MenuBarViewModel::Snapshots snapshots;

    Accounts() {
        for (int index = 0; index < 20; ++index) {
            const Provider tool = provider::allCases[static_cast<std::size_t>(index) % provider::allCases.size()];
            const Profile profile = Profile::make(tool, "account" + std::to_string(index), "Account " + std::to_string(index),
                                                  ProfileHome::makeDefault(), ProfileState::active, false, now - 240h);
            config.profiles.push_back(profile);
            UsageSnapshot snapshot;
            snapshot.profileID = profile.id;
            snapshot.fetchedAt = now - 1min;
            const double used = 0.05 * index;
            snapshot.windows = {
                LimitWindow::make("five-hour", std::nullopt, "5h", used, now + 1h + index * 5min, 18000,
                                  LimitWindow::Kind::shortWindow),
                LimitWindow::make("week-all", std::nullopt, "Week", used / 2, now + 4h + index * 6h, 604800,
                                  LimitWindow::Kind::longWindow),
            };
            snapshot.outcome = FetchOutcome::ok();
            snapshots[profile.id] = snapshot;
        }
    }

    MenuBarContent content(Settings::MenuBarMode mode) const {
        return MenuBarViewModel::content(mode, std::nullopt, config, snapshots, derived::ranking(config, snapshots, now),
                                         now);
    }
};

void Content(benchmark::State& state) {
    const Accounts accounts;
    const auto mode = static_cast<Settings::MenuBarMode>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(accounts.content(mode));
}
BENCHMARK(Content)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode")->Unit(benchmark::kMicrosecond);

void TrayIconDrawn(benchmark::State& state) {
    const Accounts accounts;
    const MenuBarContent content = accounts.content(static_cast<Settings::MenuBarMode>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(MenuBarDrawing::trayIcon(content, ColorScheme::dark, 2));
}
BENCHMARK(TrayIconDrawn)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode")->Unit(benchmark::kMicrosecond);

// One redraw as the label makes it: the content in meter mode, then the icon on a screen of
// ordinary density (scale 1: five pictures) or a dense one (scale 2: eight, up to 96 pixels),
// alternating the scheme so that no two redraws in a row draw the same picture.
void Redraw(benchmark::State& state) {
    const Accounts accounts;
    const auto scale = static_cast<qreal>(state.range(0));
    bool dark = false;
    for (auto _ : state) {
        const MenuBarContent content = accounts.content(Settings::MenuBarMode::meter);
        dark = !dark;
        benchmark::DoNotOptimize(MenuBarDrawing::trayIcon(content, dark ? ColorScheme::dark : ColorScheme::light, scale));
    }
}
BENCHMARK(Redraw)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return zumbrel::bench::runAppBenchmarks(argc, argv, 0); }
