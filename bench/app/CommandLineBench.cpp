// What opening the popover or the status menu costs the GUI thread for the command-line state:
// `refreshCLICommandIfStale()` reads the link and hands the start-up files to a job; nothing has
// changed, so no shell is started. Goal: well under a millisecond.
//
// On the offscreen platform; the job's answer is drained outside the timing.

#include <benchmark/benchmark.h>

#include "AppBenchMain.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <chrono>
#include <filesystem>

#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/support/SampleHome.hpp"

namespace {

using namespace zumbrel;

void drain() {
    jobPool().waitForDone();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void RefreshCLICommandIfStale(benchmark::State& state) {
    const Time now = std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now());
    testing::SampleHome home({}, now);
    AppModel& model = home.model();
    const std::filesystem::path link = model.cliLinkLocation();
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(model.bundledCLIPath(), link);
    model.setResolveCLICommand([](const CLILink& link, std::stop_token) { return link.bundled.string(); });
    model.refreshCLICommand();
    while (!model.cliResolved()) drain();

    for (auto _ : state) {
        model.refreshCLICommandIfStale();
        state.PauseTiming();
        drain();
        state.ResumeTiming();
    }
    if (!model.cliResolved()) state.SkipWithError("an opening started a refresh");
}
BENCHMARK(RefreshCLICommandIfStale)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return zumbrel::bench::runAppBenchmarks(argc, argv, 0); }
