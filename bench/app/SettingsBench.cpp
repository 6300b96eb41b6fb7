// The settings window over twenty accounts: one iteration selects a section, which makes its pane,
// and draws the window's first frame with it. Goal: under 30 ms a section.
//
// The panes are those of the app's table; a section without one shows an empty page, so its
// figure is the shell's own cost.
//
// Also the Menu Bar pane after the snapshots change: the previews recomputed on the next turn of
// the event loop and drawn again. Goal: under 2 ms.
//
// On the offscreen platform at scale 2 unless QT_SCALE_FACTOR says otherwise.

#include <benchmark/benchmark.h>

#include "AppBenchMain.hpp"
#include "BenchAccounts.hpp"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>

#include <chrono>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/settings/MenuBarPane.hpp"
#include "app/settings/SettingsPanes.hpp"
#include "core/store/StateStore.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/support/SampleHome.hpp"

namespace {

using namespace zumbrel;
using Section = SettingsView::Section;

void SectionSelected(benchmark::State& state) {
    const Section section = SettingsView::allSections[static_cast<std::size_t>(state.range(0))];
    // Another section to come from, so that each selection makes the pane anew.
    const Section away = section == Section::about ? Section::general : Section::about;
    state.SetLabel(SettingsView::rawValue(section).toStdString());
    const Time now = std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now());
    testing::SampleHome home(bench::twentyAccounts(), now);
    home.model().openGettingStarted = [] {};
    SettingsView view(home.model(), settingsPanes());
    view.select(away);
    view.resize(900, 640);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.select(section);
        const QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        view.select(away);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(SectionSelected)->DenseRange(0, 8)->ArgName("section")->Unit(benchmark::kMillisecond);

void MenuBarPaneAfterSnapshots(benchmark::State& state) {
    const Time now = std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now());
    testing::SampleHome home(bench::twentyAccounts(), now);
    AppModel& model = home.model();
    // The Meter preview follows the pinned account.
    const auto pinned = model.pin(model.config().profiles.front());
    // The write ends on this thread's event loop.
    while (!pinned.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    MenuBarPane pane(model);
    pane.resize(660, 640);
    pane.show();
    QCoreApplication::processEvents();
    const StateStore store(model.paths());
    double used = 0.1;
    for (auto _ : state) {
        state.PauseTiming();
        // Every account a little further into its windows.
        used = used > 0.9 ? 0.1 : used + 0.01;
        store.snapshots().update([&](AppModel::Snapshots& all) {
            for (auto& [id, snapshot] : all)
                for (LimitWindow& window : snapshot.windows) window.usedFraction = used;
        });
        model.reloadState();
        state.ResumeTiming();
        // The next turn recomputes the previews, and the turn after draws those that changed.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(MenuBarPaneAfterSnapshots)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zumbrel::bench::runAppBenchmarks(argc, argv, 2); }
