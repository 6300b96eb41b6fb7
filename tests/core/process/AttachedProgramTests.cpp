#include "core/process/AttachedProgram.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "core/process/ProcessTestSupport.hpp"
#include "support/TempDir.hpp"
#include "support/Waiting.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stop ends the program: politely, and with SIGKILL once the grace has passed when it does not
// listen. Either way the call comes back with the status a signal gives.
TEST(AttachedProgram, AStopEndsTheProgramWithinTheGrace) {
    struct Case {
        std::string script;
        std::int32_t status;
        double atLeast;
    };
    const Case cases[] = {
        {"", 143, 0.0},
        {"trap '' TERM; ", 137, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        testing::TempDir tmp;
        const fs::path ready = tmp / "ready";
        // Ends by itself after 20 seconds at the latest, so that a stop that does nothing fails
        // the test rather than hanging it.
        const ProcessSpec spec = testing::shellSpec(c.script + "echo $$ > '" + ready.string() +
                                                    "'; i=0; while [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done");
        std::stop_source stop;
        auto running = std::async(std::launch::async, [&] { return AttachedProgram::run(spec, stop.get_token(), 500ms); });
        ASSERT_TRUE(testing::waitFor([&] { return fs::exists(ready); }));
        std::this_thread::sleep_for(50ms);  // past the trap

        const auto start = std::chrono::steady_clock::now();
        stop.request_stop();
        ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(running.get(), c.status);
        const double took = testing::secondsSince(start);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, 5.0);
    }
}

}  // namespace
}  // namespace zumbrel
