/*
 * Runs whole refresh passes of an app model against a fake poster and checks how a usage report is
 * tied to its pass. The poster keeps the bodies it is given and a test answers by hand, so a pass
 * can be held open mid-report. Both tests wait for the first body before they answer or stop, so
 * that the report is known to be under way.
 */
#include <gtest/gtest.h>

#include <QtCore/QPromise>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "app/support/ReportFakes.hpp"
#include "core/store/WeekCounters.hpp"

namespace zumbrel::usage_tick_tests {
namespace {

using testing::spinFor;
using testing::spinUntil;
using testing::waitFor;

// A model of a build with a report server whose usage notice was answered: a report is due.
class UsageTickTest : public testing::ModelFixture {
protected:
    testing::FakePoster poster;
    // Refers to the poster's own list, so bodies posted later show up here; poster has to be
    // declared first.
    std::vector<QByteArray>& posted = poster.bodies;

    std::unique_ptr<AppModel> sharing() {
        std::filesystem::create_directories(dir / "prefs");
        AppModel::Ports ports;
        ports.usagePreferences = Preferences(dir / "prefs", "com.quillspur.zumbrel");
        ports.usagePreferences->set(UsageReporter::Key::noticeShown, true);
        ports.reportServer = QUrl("https://reports.example.com");
        ports.postUsage = poster.post();
        return model(ports);
    }
};

TEST_F(UsageTickTest, APassEndsWithTheReportWhenOneIsDue) {
    add("work");
    auto app = sharing();
    auto pass = app->refresh(PollService::Policy::force());
    // Fatal on failure, since posted[0] is read below.
    ASSERT_TRUE(spinUntil([&] { return !posted.empty(); }));
    // The pass waits for the report.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(pass.isFinished());
    const Json report = json::parse(posted[0].toStdString());
    EXPECT_EQ(report["reason"], "weekly");
    EXPECT_EQ(report["accounts"]["claude"]["active"], 1);
    poster.answer(PostOutcome::answered(204));
    ASSERT_TRUE(waitFor(pass));
    EXPECT_EQ(app->usage().lastSent(), start);
    // Nothing is due at the next pass.
    ASSERT_TRUE(waitFor(app->refresh(PollService::Policy::force())));
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(UsageTickTest, StoppingMidReportGivesItUpAndRecordsNothing) {
    auto app = sharing();
    std::stop_source stop;
    auto pass = app->refresh(PollService::Policy::force(), stop.get_token());
    ASSERT_TRUE(spinUntil([&] { return !posted.empty(); }));
    stop.request_stop();
    // The poster was never answered, so only the stop can have ended the pass.
    ASSERT_TRUE(waitFor(pass));
    EXPECT_EQ(poster.aborts, 1);
    EXPECT_EQ(app->usage().lastSent(), std::nullopt);
    // A stop counts as neither a send nor a failure, so the weekly report stays due.
    EXPECT_EQ(app->usagePreferences()->value(UsageReporter::Key::lastFailure), std::nullopt);
    EXPECT_EQ(app->usage().due(), AnonymousReport::Reason::weekly);
}

}  // namespace
}  // namespace zumbrel::usage_tick_tests
