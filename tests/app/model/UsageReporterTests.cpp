/*
 * Checks when UsageReporter finds an anonymous report due, what it stores after sending one, and
 * what turning sharing off or stopping does to a report on its way. A tick() posts the report if
 * one is due and finishes once the poster answers or the post is aborted. What was sent, by which
 * version and when it last failed is kept in the preferences, which reporters made by one test
 * share. The tests move the clock by hand and answer each post themselves.
 */
#include <gtest/gtest.h>

#include <QtCore/QPromise>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/UsageReporter.hpp"
#include "core/store/ZumbrelVersion.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ReportFakes.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::usage_reporter_tests {
namespace {

using namespace std::chrono_literals;
using testing::waitFor;
using Reason = AnonymousReport::Reason;
namespace fs = std::filesystem;

class UsageReporterTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    Preferences preferences{dir / "prefs", "com.quillspur.zumbrel"};
    // Read through a lambda at each use, so moving it forward also affects a reporter that already
    // exists.
    Time now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 10h;
    testing::FakePoster poster;
    // Another name for the poster's list, so the poster must stay declared before it.
    std::vector<QByteArray>& sent = poster.bodies;
    int resets = 0;
    std::string app = "0.6.19";

    void SetUp() override { fs::create_directories(dir / "prefs"); }

    // Each call makes a new reporter over the same preferences, which is how the tests see what a
    // restarted app would read back. The lambdas capture the fixture, and `resets` counts how
    // often the usage counts are cleared.
    std::unique_ptr<UsageReporter> reporter(bool canSend = true) {
        return std::make_unique<UsageReporter>(UsageReporter::Dependencies{
            preferences,
            [this] { return now; },
            app,
            [this](Reason reason) {
                AnonymousReport report;
                report.app = app;
                report.reason = reason;
                return report;
            },
            poster.post(),
            [this] { ++resets; },
            canSend,
        });
    }

    // The text of the weekly report the fake builder makes.
    std::string weekly() const {
        // The reason is left at its default. The result is compared with a report sent for
        // Reason::weekly, so the default has to give the same JSON.
        AnonymousReport report;
        report.app = app;
        return *report.json();
    }

    void answer(PostOutcome outcome) { poster.answer(std::move(outcome)); }

    // Every later write of the preferences fails: a folder stands where the file goes.
    void breakWrites() {
        // The file has to go first, since a folder can't be created where a file stands. Removing
        // the empty folder later makes writes work again.
        fs::remove(preferences.file());
        fs::create_directories(preferences.file());
    }
};

TEST_F(UsageReporterTest, WhenAReportIsDue) {
    // The "ago" values are subtracted from `now`, so a negative one lies in the future.
    // `sentVersion` is stored only along with `sentAgo`.
    struct Case {
        std::string what;
        bool canSend = true;
        std::optional<bool> sharing;  // none: never stored
        bool notice = true;
        std::optional<Duration> sentAgo;
        std::optional<std::string> sentVersion = "0.6.19";
        std::optional<Duration> failedAgo;
        std::optional<Reason> due;
    };
    // Both limits include their end: 604800 seconds, seven days, is due where 604799 is not, and a
    // failure holds reports back until exactly 24 hours have passed. A differing or absent version
    // makes a report due without waiting for the week, but not within a day of a failure. A
    // failure dated in the future holds it back too.
    const std::vector<Case> cases = {
        {"fresh defaults", true, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"answered, never sent", true, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, Reason::weekly},
        {"no server", false, true, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"no server, a week on", false, true, true, 30 * 24h, "0.6.19", std::nullopt, std::nullopt},
        {"off", true, false, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"notice unanswered", true, true, false, 30 * 24h, "0.6.19", std::nullopt, std::nullopt},
        {"a second short of a week", true, true, true, 604799s, "0.6.19", std::nullopt, std::nullopt},
        {"a week", true, true, true, 604800s, "0.6.19", std::nullopt, Reason::weekly},
        {"an hour, older version", true, true, true, 1h, "0.6.18", std::nullopt, Reason::update},
        {"older version, failed 23h ago", true, true, true, 1h, "0.6.18", 23h, std::nullopt},
        {"older version, failed 24h ago", true, true, true, 1h, "0.6.18", 24h, Reason::update},
        {"version missing", true, true, true, 1h, std::nullopt, std::nullopt, Reason::update},
        {"failure in the future", true, true, true, std::nullopt, std::nullopt, -1h, std::nullopt},
        {"never sent, failed a day ago", true, true, true, std::nullopt, std::nullopt, 24h, Reason::weekly},
    };
    for (const auto& c : cases) {
        // Clears the keys of the previous case, which would otherwise change the answer for this
        // one.
        fs::remove(preferences.file());
        if (c.sharing) preferences.set(UsageReporter::Key::sharing, *c.sharing);
        if (c.notice) preferences.set(UsageReporter::Key::noticeShown, true);
        if (c.sentAgo) preferences.setDate(UsageReporter::Key::lastSent, now - *c.sentAgo);
        if (c.sentAgo && c.sentVersion) preferences.set(UsageReporter::Key::lastSentVersion, *c.sentVersion);
        if (c.failedAgo) preferences.setDate(UsageReporter::Key::lastFailure, now - *c.failedAgo);
        EXPECT_EQ(reporter(c.canSend)->due(), c.due) << c.what;
    }
    // A switch stored as anything but a truth value is on.
    preferences.set(UsageReporter::Key::sharing, "false");
    EXPECT_TRUE(reporter()->isOn());
}

TEST_F(UsageReporterTest, TheSwitch) {
    auto usage = reporter();
    EXPECT_TRUE(usage->isOn());
    EXPECT_FALSE(usage->noticeShown());
    EXPECT_EQ(usage->due(), std::nullopt);

    // Using the switch also answers the notice, so a report becomes due without a separate
    // acknowledgement. An empty return means the choice was stored.
    EXPECT_EQ(usage->setSharing(true), std::nullopt);
    EXPECT_TRUE(usage->noticeShown());
    EXPECT_EQ(usage->due(), Reason::weekly);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(usage->setSharing(false), std::nullopt);
    EXPECT_EQ(usage->due(), std::nullopt);
    // Turning sharing off clears the counts; turning it on a few lines above did not.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(preferences.boolean(UsageReporter::Key::sharing), false);
    EXPECT_EQ(preferences.boolean(UsageReporter::Key::noticeShown), true);
    // As read back by a new reporter.
    EXPECT_FALSE(reporter()->isOn());
}

TEST_F(UsageReporterTest, SendingAndItsOutcomes) {
    preferences.set(UsageReporter::Key::noticeShown, true);
    auto usage = reporter();
    // The post goes out during the call, so its body can be checked right away, while the returned
    // future stays open until the answer.
    auto tick = usage->tick();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].toStdString(), weekly());
    EXPECT_TRUE(usage->sending());
    // A second tick while one is on its way sends nothing.
    EXPECT_TRUE(usage->tick().isFinished());
    EXPECT_EQ(sent.size(), 1u);
    // The server says no: a failure recorded, the counts kept, nothing due for a day.
    answer(PostOutcome::answered(500));
    ASSERT_TRUE(waitFor(tick));
    EXPECT_EQ(preferences.date(UsageReporter::Key::lastFailure), now);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(usage->lastSent(), std::nullopt);
    EXPECT_EQ(usage->due(), std::nullopt);
    // Exactly a day after the failure, the first moment at which a report may be due again.
    now += 24h;
    // Accepted: when and by which version, the failure gone, a new week of counts.
    tick = usage->tick();
    answer(PostOutcome::answered(204));
    ASSERT_TRUE(waitFor(tick));
    EXPECT_EQ(usage->lastSent(), now);
    EXPECT_EQ(preferences.date(UsageReporter::Key::lastSent), now);
    EXPECT_EQ(preferences.string(UsageReporter::Key::lastSentVersion), "0.6.19");
    EXPECT_EQ(preferences.value(UsageReporter::Key::lastFailure), std::nullopt);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(usage->due(), std::nullopt);
    // The offline case and a refused connection are failures too.
    now += 604800s;
    for (const auto failure : {PostOutcome::Failure::offline, PostOutcome::Failure::other}) {
        tick = usage->tick();
        answer(PostOutcome::failed(failure, "Connection refused."));
        ASSERT_TRUE(waitFor(tick));
        EXPECT_EQ(preferences.date(UsageReporter::Key::lastFailure), now);
        // Each failure starts a new day of waiting, so without this step the next tick would send
        // nothing and there would be no post to answer.
        now += 24h;
    }
    // An update makes a report due at once.
    app = "0.7.0";
    // The week has passed as well by now, so this also shows that an update takes precedence over
    // the weekly reason.
    EXPECT_EQ(reporter()->due(), Reason::update);
}

TEST_F(UsageReporterTest, SharingOffOrStopMidPostRecordsNothing) {
    preferences.set(UsageReporter::Key::noticeShown, true);
    for (const bool turnOff : {true, false}) {
        auto usage = reporter();
        // The first round stored the switch as off in the shared preferences, so the second has to
        // turn it on again before anything is due.
        if (!turnOff) usage->setSharing(true);
        auto tick = usage->tick();
        ASSERT_TRUE(usage->sending());
        if (turnOff) usage->setSharing(false);
        else usage->stop();
        // No answer is given in either round: the abort alone must finish the tick, or this wait
        // would fail.
        ASSERT_TRUE(waitFor(tick));
        EXPECT_FALSE(usage->sending());
        EXPECT_EQ(usage->lastSent(), std::nullopt);
        EXPECT_EQ(preferences.value(UsageReporter::Key::lastSent), std::nullopt);
        EXPECT_EQ(preferences.value(UsageReporter::Key::lastFailure), std::nullopt);
        // An abort isn't stored as a failure, so after stop() the report is still due and the day
        // of waiting doesn't apply.
        EXPECT_EQ(usage->due(), turnOff ? std::nullopt : std::optional(Reason::weekly));
    }
    EXPECT_EQ(poster.aborts, 2);
    EXPECT_EQ(resets, 1);  // the switch turned off, not the abort
}

TEST_F(UsageReporterTest, FailedWrites) {
    auto usage = reporter();
    breakWrites();
    // The switch and the notice stay as stored, with the store's sentence.
    EXPECT_NE(usage->setSharing(false), std::nullopt);
    EXPECT_TRUE(usage->isOn());
    // The counts are cleared only once the switch is stored as off; a failed write leaves them
    // alone.
    EXPECT_EQ(resets, 0);
    EXPECT_NE(usage->acknowledgeNotice(), std::nullopt);
    EXPECT_FALSE(usage->noticeShown());

    // A send whose bookkeeping can't be stored still isn't due again at the next refresh.
    fs::remove(preferences.file());
    // Starts over with working preferences, so that the notice can be stored before writes are
    // broken again.
    usage = reporter();
    ASSERT_EQ(usage->acknowledgeNotice(), std::nullopt);
    breakWrites();
    for (const int status : {204, 500}) {
        // Thirty days is past both the week and the day after a failure, so each round sends
        // although nothing could be stored for the one before.
        now += 30 * 24h;
        auto tick = usage->tick();
        ASSERT_TRUE(usage->sending()) << status;
        answer(PostOutcome::answered(status));
        ASSERT_TRUE(waitFor(tick));
        // The reporter must remember the outcome itself here, since the preferences hold neither
        // the send nor the failure.
        EXPECT_EQ(usage->due(), std::nullopt) << status;
    }
    // Comes from the 204 alone: an accepted report clears the counts even when its bookkeeping
    // can't be stored, and the 500 keeps them.
    EXPECT_EQ(resets, 1);
}

TEST_F(UsageReporterTest, PreviewIsTheWeeklyReport) {
    // Made with sending turned off, because the preview has to work where no report can be sent.
    auto usage = reporter(false);
    EXPECT_EQ(usage->preview(), weekly());
    // A report with a version this long yields no JSON, and the preview falls back to an empty
    // object.
    app = std::string(5000, 'x');
    EXPECT_EQ(reporter()->preview(), "{}");
}

}  // namespace
}  // namespace zumbrel::usage_reporter_tests
