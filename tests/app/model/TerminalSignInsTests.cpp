// Log in's sign-ins in a terminal, as the model follows them: the command carries an attempt, and
// once the helper has recorded that attempt as gone through, the next reread of the home checks
// that account through the scheduler, once.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/profiles/LoginAttempts.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::spinUntil;
using testing::waitFor;
using Result = LoginAttempts::Result;

class TerminalSignInsTest : public testing::ModelFixture {
protected:
    Time now = start;
    std::vector<std::string> pasted;
    std::unique_ptr<AppModel> app;

    void SetUp() override {
        ModelFixture::SetUp();
        clock = [this] { return now; };
        add("work");
        ConfigStore(paths).update([](ZumbrelConfig& config) { config.settings.terminal = TerminalPreference::copy; });
        AppModel::Ports ports;
        ports.launching.writePasteboard = [this](const std::string& text) { pasted.push_back(text); };
        app = model(ports);
    }

    // Log in on the account: the attempt its copied command carries.
    std::string logIn() {
        EXPECT_TRUE(waitFor(app->launching().logIn(ConfigStore(paths).load().profiles.at(0))));
        return pasted.back().substr(pasted.back().rfind(' ') + 1);
    }

    // The helper records `result` under `attempt`, then the model rereads the home (as the folder
    // watcher makes it); gives how many polls that started.
    int recordAndReread(const std::string& attempt, Result result) {
        LoginAttempts(paths, [this] { return now; }).record(attempt, result);
        const int before = tool->polls;
        const auto refreshes = app->scheduler().refreshCount();
        app->reloadState();
        if (!spinUntil([&] { return app->scheduler().refreshCount() > refreshes; }, 1s)) return 0;
        // The pass has ended once its snapshot is the model's.
        EXPECT_TRUE(spinUntil([&] { return tool->polls > before && app->snapshots().count(ProfileID("claude-work")); }));
        return tool->polls - before;
    }
};

TEST_F(TerminalSignInsTest, AnAccountIsCheckedOnceItsSignInHasGoneThrough) {
    const std::string attempt = logIn();
    ASSERT_TRUE(LoginAttempts::isValid(attempt)) << pasted.back();

    // A failed sign-in checks nothing, and the same command run again can still go through.
    EXPECT_EQ(recordAndReread(attempt, Result::failed), 0);
    EXPECT_EQ(recordAndReread(attempt, Result::ok), 1);
    EXPECT_EQ(app->snapshots().at(ProfileID("claude-work")).fetchedAt, now);
    // Checked once: the attempt is done with.
    EXPECT_EQ(recordAndReread(attempt, Result::ok), 0);
    // An attempt the app didn't make is someone else's.
    EXPECT_EQ(recordAndReread(LoginAttempts::newID(), Result::ok), 0);

    // A sign-in opened a day ago is no longer waited for.
    const std::string old = logIn();
    now += LoginAttempts::maxAge;
    EXPECT_EQ(recordAndReread(old, Result::ok), 0);
}

}  // namespace
}  // namespace zumbrel
