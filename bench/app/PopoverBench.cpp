// The panel opening over twenty accounts with fresh data: one iteration builds the panel, shows
// it and draws its first frame. Goal: under 50 ms.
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

#include "app/popover/PopoverView.hpp"
#include "app/support/SampleHome.hpp"

namespace {

using namespace zumbrel;

void PopoverFirstFrame(benchmark::State& state) {
    const Time now = std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now());
    testing::SampleHome home(bench::twentyAccounts(), now);
    for (auto _ : state) {
        PopoverView view(home.model(), false);
        view.show();
        const QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        view.hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(PopoverFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zumbrel::bench::runAppBenchmarks(argc, argv, 2); }
