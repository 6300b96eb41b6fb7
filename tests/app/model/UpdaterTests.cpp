/*
 * Checks how Updater turns a framework's answers into a status, an available version and a
 * callout, using a fake framework whose delegate the tests call directly. Answers are posted and
 * take effect when the event loop runs, while questions are answered at once. A dismissed version
 * goes through the preferences and so outlives a relaunch; the hourly limit on probes is held by
 * one updater and does not. The last test uses the app's own updater, which has no framework
 * behind it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Updater.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeUpdateFramework.hpp"
#include "app/support/ModelFixture.hpp"
#include "app/support/RecordedProblems.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeFramework;
using testing::RecordedProblems;
using Status = Updater::Status;
using Strings = std::vector<std::string>;

// A fixed base for all times in these tests. The updater's own clock stands at five minutes past
// it, so a date taken from the clock can be told from one given by the framework or passed to
// probe().
const Time launch = Time{std::chrono::seconds(1'800'000'000)};

// An updater over a fake framework, its dismissed version kept in a temporary preferences file,
// its problems recorded in a temporary log.
struct UpdaterUnderTest {
    // Order matters here: the preferences are made from the folder, and the updater, declared
    // last, is destroyed first, while the preferences and the log it uses still exist.
    RecordedProblems problems;
    testing::TempDir dir;
    Preferences defaults{dir / "preferences", "com.quillspur.zumbrel"};
    // Points into the fake that the updater owns, so it is valid until the next relaunch() and
    // must not be kept across one.
    FakeFramework* framework = nullptr;
    std::unique_ptr<Updater> updater;

    explicit UpdaterUnderTest(bool underTests = false, std::optional<std::string> feed = std::nullopt,
                              bool withFeed = true) {
        relaunch(underTests, std::move(feed), withFeed);
    }

    // A new process: a new framework and updater over the same preferences.
    void relaunch(bool underTests = false, std::optional<std::string> feed = std::nullopt, bool withFeed = true) {
        // The old updater goes before the new one is made, as one process ends before the next
        // begins, so the two never share the preferences at the same time.
        updater.reset();
        auto fake = std::make_unique<FakeFramework>();
        // No feed has two meanings here: with `withFeed` true the fake keeps the feed it came
        // with, and with `withFeed` false its feed is cleared.
        if (feed || !withFeed) fake->feed = feed;
        // Taken before the move below, which leaves `fake` empty.
        framework = fake.get();
        updater = std::make_unique<Updater>(std::move(fake), defaults, underTests, [] { return launch + 5min; });
    }

    // The framework answers; its answer takes effect once the event loop has run.
    template <class Answer>
    void answer(Answer answer) {
        answer(*framework->delegate);
        // Delivers what is already queued and returns, so the tests need no waiting.
        QCoreApplication::sendPostedEvents();
    }
    void found(const std::string& version) {
        answer([&](UpdateFrameworkDelegate& d) { d.foundValidUpdate(version); });
    }
    void notFound() {
        answer([](UpdateFrameworkDelegate& d) { d.foundNoUpdate(); });
    }
    void aborted(const std::string& text) {
        answer([&](UpdateFrameworkDelegate& d) { d.aborted(text); });
    }
};

// Popover openings, minutes after launch, and how many of them ask the framework.
struct ProbeCase {
    std::string name;
    bool automatic;
    bool canCheck;
    std::vector<std::chrono::seconds> openings;
    int asked;
};

TEST(UpdaterTest, ProbesAtMostOnceAnHourWhenAutomaticChecksAreOn) {
    // The limit is strict: 3600 seconds after the last probe is still too soon. Openings at 0, 10
    // and 61 minutes give two probes, because the refused one at 10 minutes doesn't restart the
    // hour; counted from there, 61 would be only 51 minutes on.
    const std::vector<ProbeCase> cases = {
        {"first opening asks", true, true, {0s}, 1},
        {"ten minutes later: not again", true, true, {0s, 10min}, 1},
        {"exactly an hour later is still too soon", true, true, {0s, 3600s}, 1},
        {"61 minutes later asks again", true, true, {0s, 10min, 61min}, 2},
        {"automatic checks off: never", false, true, {0s, 61min}, 0},
        {"the framework can't check now: not, and the next opening may", true, false, {0s}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterUnderTest t;
        t.framework->automatic = c.automatic;
        t.framework->canCheck = c.canCheck;
        // The opening time is passed in, so the updater's fixed clock plays no part in the limit.
        for (const auto opening : c.openings) t.updater->probe(launch + opening);
        EXPECT_EQ(std::count(t.framework->calls.begin(), t.framework->calls.end(), "probe"), c.asked);
    }

    // A fresh launch asks again at its first opening, whatever the last process did.
    UpdaterUnderTest t;
    t.updater->probe(launch);
    t.relaunch();
    t.updater->probe(launch + 1min);
    // One minute is too soon within a process, so this probe shows that the time of the last one
    // isn't stored. The list holds the new framework's calls alone, since the relaunch replaced
    // the old one.
    EXPECT_EQ(t.framework->calls, (Strings{"start", "probe"}));
}

TEST(UpdaterTest, ADismissedVersionStaysHiddenAcrossLaunchesUntilAnotherIsOffered) {
    UpdaterUnderTest t;
    // Tied to the first updater, so it stops counting at the relaunch. The two expected changes
    // are the offer and its dismissal.
    int availableChanges = 0;
    QObject::connect(t.updater.get(), &Updater::availableChanged, [&] { ++availableChanges; });
    t.found("2.1");
    EXPECT_EQ(t.updater->status(), Status::available("2.1"));
    EXPECT_EQ(t.updater->callout(), "2.1");
    EXPECT_EQ(t.updater->lastChecked(), launch + 5min);  // the framework dated nothing: now

    // Dismissing hides the callout and nothing more: the version stays available, so other views
    // can still offer it.
    t.updater->dismiss();
    EXPECT_EQ(t.updater->callout(), std::nullopt);
    EXPECT_EQ(availableChanges, 2);  // views showing the callout look again
    EXPECT_EQ(t.updater->available(), "2.1");

    // The new updater knows about the dismissal only through the preferences, which are all that
    // the two share.
    t.relaunch();
    t.found("2.1");
    EXPECT_EQ(t.updater->callout(), std::nullopt);
    // A dismissal covers one version, so a different one is announced even though 2.1 is still
    // stored as dismissed.
    t.found("2.2");
    EXPECT_EQ(t.updater->callout(), "2.2");

    // Nothing newer after all: the offer and its callout go.
    t.framework->lastCheck = launch + 1h;
    t.notFound();
    EXPECT_EQ(t.updater->status(), Status::upToDate());
    EXPECT_EQ(t.updater->available(), std::nullopt);
    EXPECT_EQ(t.updater->callout(), std::nullopt);
    EXPECT_EQ(t.updater->lastChecked(), launch + 1h);
    EXPECT_TRUE(t.problems.written().empty());
}

// A dismissal the preferences can't keep still hides the callout for this run, and says why.
TEST(UpdaterTest, ADismissalThatCannotBeSavedHoldsForTheRun) {
    UpdaterUnderTest t;
    // A file now stands at the path of the preferences folder, so saving the dismissal fails.
    testing::writeFile(t.dir / "preferences", "a file where the folder should be");
    t.found("2.1");
    t.updater->dismiss();
    EXPECT_EQ(t.updater->callout(), std::nullopt);
    // The failed save is recorded once. The dismissal is held in memory, and as with a saved one a
    // different version brings the callout back.
    EXPECT_EQ(t.problems.written().size(), 1u);
    t.found("2.2");
    EXPECT_EQ(t.updater->callout(), "2.2");
}

TEST(UpdaterTest, AnAbortFailsTheCheckUnlessNothingNewerWasFound) {
    // `before` brings the updater into the state that the abort meets; `problems` lists everything
    // recorded, including what `before` itself caused.
    struct AbortCase {
        std::string name;
        std::function<void(UpdaterUnderTest&)> before;
        Status expected;
        Strings problems;
    };
    // An abort after "nothing newer" is taken as the end of that same check, so the status stays
    // up to date and nothing is recorded. In the other states it replaces the status, even an
    // offer. Two different messages in a row are both recorded.
    const std::vector<AbortCase> cases = {
        {"while idle", [](UpdaterUnderTest&) {}, Status::failed("The feed is unreachable."),
         {"update: The feed is unreachable."}},
        {"while checking", [](UpdaterUnderTest& t) { t.updater->checkForUpdates(); },
         Status::failed("The feed is unreachable."), {"update: The feed is unreachable."}},
        {"with a version on offer", [](UpdaterUnderTest& t) { t.found("2.1"); },
         Status::failed("The feed is unreachable."), {"update: The feed is unreachable."}},
        {"after another failure", [](UpdaterUnderTest& t) { t.aborted("Signature mismatch."); },
         Status::failed("The feed is unreachable."),
         {"update: Signature mismatch.", "update: The feed is unreachable."}},
        {"right after nothing newer was found", [](UpdaterUnderTest& t) { t.notFound(); }, Status::upToDate(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterUnderTest t;
        c.before(t);
        t.aborted("The feed is unreachable.");
        t.aborted("The feed is unreachable.");  // the same failure again: recorded once
        EXPECT_EQ(t.updater->status(), c.expected);
        EXPECT_EQ(t.problems.written(), c.problems);
    }
}

// The framework's calls return before their effects; the questions are answered on the spot.
TEST(UpdaterTest, TheFrameworksAnswersTakeEffectAfterItsCallReturns) {
    UpdaterUnderTest t;
    // Called directly here instead of through answer(), so that the state between the call and its
    // effect can be seen.
    UpdateFrameworkDelegate& delegate = *t.framework->delegate;
    delegate.foundValidUpdate("2.1");
    EXPECT_EQ(t.updater->status(), Status::idle());
    EXPECT_EQ(t.updater->available(), std::nullopt);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(t.updater->available(), "2.1");

    // The end of a session withdraws the offer, again only once the queued event has been
    // delivered.
    delegate.willFinishUpdateSession();
    EXPECT_EQ(t.updater->available(), "2.1");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(t.updater->available(), std::nullopt);

    // The framework shows a scheduled update itself: nothing changes here.
    t.answer([](UpdateFrameworkDelegate& d) { d.willHandleShowingUpdate(true, "2.2"); });
    EXPECT_EQ(t.updater->callout(), std::nullopt);
    // It leaves it to the app: the callout announces it, with no check reported.
    t.answer([](UpdateFrameworkDelegate& d) { d.willHandleShowingUpdate(false, "2.2"); });
    EXPECT_EQ(t.updater->status(), Status::available("2.2"));
    EXPECT_EQ(t.updater->callout(), "2.2");

    EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
    // In both calls the reply equals the second argument, and it comes back with no event loop run
    // in between.
    EXPECT_TRUE(delegate.shouldHandleShowingScheduledUpdate("2.2", true));
    EXPECT_FALSE(delegate.shouldHandleShowingScheduledUpdate("2.2", false));
}

TEST(UpdaterTest, UpdatesStayOffUnderTestsAndInDevelopmentBuilds) {
    struct Build {
        std::string name;
        bool underTests;
        std::optional<std::string> feed;
        bool on;
        bool development;
    };
    // Updates are off for two separate reasons: running under tests, which doesn't make a build a
    // development one, and having no feed or one on localhost, which does.
    const std::vector<Build> builds = {
        {"a release build", false, "https://updates.example.com/feed.xml", true, false},
        {"the test build", true, "https://updates.example.com/feed.xml", false, false},
        {"no feed", false, std::nullopt, false, true},
        {"a feed served from this machine", false, "http://localhost:8000/feed.xml", false, true},
    };
    for (const auto& b : builds) {
        SCOPED_TRACE(b.name);
        // The last argument clears the fake's own feed for the build without one; a bare nullopt
        // would leave that feed in place.
        UpdaterUnderTest t(b.underTests, b.feed, b.feed.has_value());
        EXPECT_EQ(t.updater->isDevelopment(), b.development);
        EXPECT_EQ(t.updater->canCheckForUpdates(), b.on);
        t.updater->probe(launch);
        t.updater->checkForUpdates();
        // The status turns to checking in builds with updates off too, so it can't show whether
        // the framework was asked. The recorded calls can: where updates are off, not even "start"
        // is among them.
        EXPECT_EQ(t.updater->status(), Status::checking());
        EXPECT_EQ(t.framework->calls, b.on ? (Strings{"start", "probe", "check"}) : Strings());
    }
}

// This platform's app passes no framework: a development build that calls nothing and stays idle.
using UpdaterInTheAppTest = testing::ModelFixture;

TEST_F(UpdaterInTheAppTest, TheLiveBuildHasUpdatesOff) {
    auto app = model();
    Updater& updater = app->updater();
    EXPECT_TRUE(updater.isDevelopment());
    EXPECT_EQ(updater.controller(), nullptr);
    EXPECT_FALSE(updater.canCheckForUpdates());
    // With no framework there is nothing to ask, so a popover opening must leave the status idle
    // and no check date behind.
    updater.probe(start);
    EXPECT_EQ(updater.status(), Status::idle());
    EXPECT_EQ(updater.lastChecked(), std::nullopt);
    EXPECT_EQ(updater.callout(), std::nullopt);
}

}  // namespace
}  // namespace zumbrel
