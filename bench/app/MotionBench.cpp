// A panel where ten accounts are being refreshed: ten rows under a shimmer, each with an avatar
// whose refreshing badge turns. One benchmark iteration is one frame: the clock moves on a
// sixtieth of a second, the ticker ticks, and the window repaints what moved. Goal: at most 2 ms
// a frame.
//
// For scale, the same panel with nothing moving, every row simply repainted once a frame.
//
// On the offscreen platform at scale 2 unless QT_SCALE_FACTOR says otherwise.

#include <benchmark/benchmark.h>

#include "AppBenchMain.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

#include "app/kit/Avatar.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/Shimmer.hpp"
#include "app/kit/Theme.hpp"
#include "app/support/SampleRow.hpp"

namespace {

using namespace zumbrel;

// An account row with its avatar, refreshing or not.
class Row final : public testing::SampleRow {
public:
    Row(Provider provider, bool refreshing) : SampleRow(provider, 320, 44) {
        auto* avatar = new Avatar(provider, 30, false,
                                  refreshing ? std::optional(Avatar::Badge::refreshing) : std::nullopt, this);
        avatar->move(10, 8);
        if (refreshing) shimmer(this, true);
    }
};

// Ten rows in a window on screen, the ticker on a clock that moves only a frame at a time.
struct Panel {
    double now = 1000;
    QWidget window;
    std::vector<Row*> rows;

    explicit Panel(bool refreshing) {
        motion::Ticker::shared().setClock([this] { return now; });
        auto* column = new QVBoxLayout(&window);
        column->setSpacing(4);
        for (std::size_t index = 0; index < 10; ++index) {
            rows.push_back(new Row(provider::allCases[index % provider::allCases.size()], refreshing));
            column->addWidget(rows.back());
        }
        window.show();
        QElapsedTimer waited;
        waited.start();
        while (!window.windowHandle()->isExposed() && waited.elapsed() < 5000) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    ~Panel() { motion::Ticker::shared().setClock({}); }

    // The next frame: what asked for repainting is repainted now.
    void frame() {
        now += motion::frameInterval;
        motion::Ticker::shared().tick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }

    // Every row must have been drawn again each frame, or the figure measures nothing.
    void check(benchmark::State& state) const {
        long paints = 0;
        for (const Row* row : rows) paints += row->paints;
        const double perFrame = static_cast<double>(paints) / static_cast<double>(state.iterations());
        state.counters["row paints a frame"] = perFrame;
        if (perFrame < 10) state.SkipWithError("the rows were not redrawn every frame");
    }
};

void RefreshingPanelFrame(benchmark::State& state) {
    Panel panel(true);
    if (!motion::Ticker::shared().isRunning()) state.SkipWithError("the effects asked for no frames");
    for (Row* row : panel.rows) row->paints = 0;
    for (auto _ : state) panel.frame();
    panel.check(state);
}
BENCHMARK(RefreshingPanelFrame)->Unit(benchmark::kMillisecond);

void StillPanelRepainted(benchmark::State& state) {
    Panel panel(false);
    if (motion::Ticker::shared().isRunning()) state.SkipWithError("a panel without effects asked for frames");
    for (Row* row : panel.rows) row->paints = 0;
    for (auto _ : state) {
        for (Row* row : panel.rows) row->update();
        panel.frame();
    }
    panel.check(state);
}
BENCHMARK(StillPanelRepainted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zumbrel::bench::runAppBenchmarks(argc, argv, 2); }
