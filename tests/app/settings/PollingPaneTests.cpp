/*
 * Checks the polling pane's labels, menus, account count, last-checked line and check button
 * against a real model over configuration and state files in the fixture's folder. Settings and
 * snapshots are written through the stores, and the pane sees them by way of the model, either
 * when the model is built or after a reload. Choices in a menu travel the other way, from the pane
 * through the model to the file, and arrive later, so the tests spin the event loop before they
 * look.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/settings/PollingPane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::spinFor;
using testing::spinUntil;
using testing::waitFor;

class PollingPaneTest : public testing::ModelFixture {
protected:
    // Writes straight to the configuration file, without telling a model, so the test calls it
    // before model(). The slug becomes part of the account's id: "play" is found below as
    // "claude-play".
    void addProfile(const std::string& slug, ProfileState state, bool hidden = false) {
        const fs::path folder = paths.profiles() / "claude" / slug;
        fs::create_directories(folder);
        auto profile = Profile::make(Provider::claude, slug, slug, ProfileHome::makePath(folder.string()), state,
                                     hidden, start);
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(profile); });
    }

    // Also bypasses the model: call it before model(), so that the model starts with the changed
    // settings.
    void settings(const std::function<void(Settings&)>& change) {
        ConfigStore(paths).update([&](ZumbrelConfig& c) { change(c.settings); });
    }
};

std::vector<QString> entries(const QComboBox& menu) {
    std::vector<QString> texts;
    for (int i = 0; i < menu.count(); ++i) texts.push_back(menu.itemText(i));
    return texts;
}

// The user picks the entry reading `text`, as the menu reports it.
void choose(QComboBox& menu, const QString& text) {
    // findText gives -1 for a text that isn't listed. The assertion then leaves only this helper;
    // the test goes on with a failure recorded.
    const int index = menu.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // Qt emits activated for a user's pick but not for setCurrentIndex, so the signal is sent by
    // hand, after the index has moved.
    menu.setCurrentIndex(index);
    emit menu.activated(index);
}

TEST(PollingPaneLabel, NamesWholeHoursAsHoursAndEverythingElseAsMinutes) {
    // 90 is no whole number of hours and stays in minutes, and a count of one takes the singular.
    const std::vector<std::pair<int, const char*>> cases = {
        {1, "1 minute"}, {5, "5 minutes"}, {60, "1 hour"}, {90, "90 minutes"}, {120, "2 hours"}, {240, "4 hours"},
    };
    for (const auto& [minutes, text] : cases) EXPECT_EQ(PollingPane::label(minutes).toStdString(), text) << minutes;
}

// A stored value that is no usual choice is listed in its place by minutes, and selected.
TEST_F(PollingPaneTest, MenusListTheStoredValueInOrderAndSelectIt) {
    struct Case {
        int interval;
        int stale;
        std::vector<QString> intervals;
        std::vector<QString> stales;
    };
    // These are the entries shown when the stored value is among them; such a value adds nothing.
    const std::vector<QString> usualIntervals = {"1 minute",   "2 minutes",  "5 minutes", "10 minutes",
                                                 "15 minutes", "30 minutes", "1 hour"};
    const std::vector<QString> usualStale = {"10 minutes", "15 minutes", "30 minutes", "1 hour", "2 hours"};
    // Order goes by length of time, not by unit: "90 minutes" stands between "1 hour" (60) and "2
    // hours" (120), and 7 goes between 5 and 10. Each case has at most one menu with an odd value,
    // so the other must keep its usual list.
    const Case cases[] = {
        {7, 30,
         {"1 minute", "2 minutes", "5 minutes", "7 minutes", "10 minutes", "15 minutes", "30 minutes", "1 hour"},
         usualStale},
        {5, 240, usualIntervals, {"10 minutes", "15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours"}},
        {5, 90, usualIntervals, {"10 minutes", "15 minutes", "30 minutes", "1 hour", "90 minutes", "2 hours"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "interval " << c.interval << ", stale " << c.stale);
        // The settings are stored first because each case builds a new model and pane from them.
        settings([&](Settings& s) {
            s.pollIntervalMinutes = c.interval;
            s.staleAfterMinutes = c.stale;
        });
        auto app = model();
        PollingPane pane(*app);
        EXPECT_EQ(entries(*pane.intervalMenu()), c.intervals);
        EXPECT_EQ(entries(*pane.staleMenu()), c.stales);
        EXPECT_EQ(pane.intervalMenu()->currentText(), PollingPane::label(c.interval));
        EXPECT_EQ(pane.staleMenu()->currentText(), PollingPane::label(c.stale));
    }
}

// Hidden accounts count; pending and removing ones don't.
TEST(PollingPaneAccounts, CountsActiveAccountsHiddenOnesIncluded) {
    struct Case {
        std::vector<std::pair<ProfileState, bool>> profiles;  // state, hidden
        const char* line;
    };
    const Case cases[] = {
        {{}, "0 accounts"},
        {{{ProfileState::active, false}}, "1 account"},
        {{{ProfileState::active, false}, {ProfileState::active, true}}, "2 accounts"},
        {{{ProfileState::active, false}, {ProfileState::pending, false}, {ProfileState::removing, false}},
         "1 account"},
    };
    for (const Case& c : cases) {
        ZumbrelConfig config;
        int n = 0;
        for (const auto& [state, hidden] : c.profiles) {
            // The counter gives each account in a case its own slug: p1, p2 and so on.
            const std::string slug = "p" + std::to_string(++n);
            // The folder needn't exist, since accountsLine counts from the configuration alone,
            // with no model or pane.
            config.profiles.push_back(Profile::make(Provider::claude, slug, slug,
                                                    ProfileHome::makePath("/nowhere/" + slug), state, hidden,
                                                    Time{}));
        }
        EXPECT_EQ(PollingPane::accountsLine(config).toStdString(), c.line);
    }
}

// No measurement: a grey dot and "Not checked yet". Then the newest fetch of any snapshot counts,
// also one whose latest attempt failed; the text moves with the model's time.
TEST_F(PollingPaneTest, LastCheckedFollowsTheNewestMeasurement) {
    addProfile("work", ProfileState::active);
    addProfile("play", ProfileState::active);
    auto app = model();
    PollingPane pane(*app);
    EXPECT_FALSE(pane.measured());
    EXPECT_EQ(pane.lastCheckedLabel()->text(), "Not checked yet");
    EXPECT_EQ(pane.accountsLabel()->text(), "2 accounts");

    measured("work", start - 20min);
    // Three ages compete here: work was measured 20 minutes ago, play 5 minutes ago, and play's
    // failed attempt is 1 minute old. The expected "5m" shows that the newest measurement wins and
    // that an attempt without a result doesn't count.
    UsageSnapshot failed = testing::reading(ProfileID("claude-play"), start - 5min);
    failed.attemptedAt = start - 1min;
    failed.outcome = FetchOutcome::unavailable("timed out");
    StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) { all.insert_or_assign(failed.profileID, failed); });
    // The snapshot was put into the store behind the model's back; the pane learns of it through
    // this reload.
    app->reloadState();
    EXPECT_TRUE(pane.measured());
    EXPECT_EQ(pane.lastCheckedLabel()->text(), "Last checked 5m ago");
}

// While any account is polled the button reads "Checking…" and is disabled; after the last one,
// "Check Now" again.
TEST_F(PollingPaneTest, CheckNowIsDisabledWhileAccountsArePolled) {
    auto app = model();
    PollingPane pane(*app);
    const ProfileID work("claude-work"), play("claude-play");
    struct Step {
        PollService::Event event;
        bool busy;
    };
    // The two polls overlap. When work finishes, play is still running, so the button must stay
    // disabled; a plain flag cleared by the first Finished event would fail at step 3.
    const Step steps[] = {
        {{PollService::Event::Started{work}}, true},
        {{PollService::Event::Started{play}}, true},
        {{PollService::Event::Finished{work, FetchOutcome::ok()}}, true},
        {{PollService::Event::Finished{play, FetchOutcome::ok()}}, false},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << ++n);
        // The events are handed to the model directly, so no real poll has to run.
        app->apply(step.event);
        EXPECT_EQ(pane.checkButton()->text(), step.busy ? "Checking\u2026" : "Check Now");
        EXPECT_EQ(pane.checkButton()->isEnabled(), !step.busy);
    }
}

// Check Now while the poll loop's refresh is still under way joins it: one refresh, one poll.
TEST_F(PollingPaneTest, CheckNowDuringTheLoopsRefreshJoinsIt) {
    add("work");
    const fs::path gate = dir / "gate";
    // The poll is held back until the folder `gate` exists, which keeps the refresh under way for
    // as long as the test needs.
    auto gated = std::make_shared<testing::BlockedTool>(gate);
    AppModel::Ports ports;
    // Built by hand instead of with model(), so that the gated adapter serves Claude accounts; the
    // other providers get none.
    auto app = std::make_unique<AppModel>(paths, context(), clock, (dir / "user").string(), [&] {
        ports.adapters = [gated](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
            return provider == Provider::claude ? gated : nullptr;
        };
        return ports;
    }());
    PollingPane pane(*app);
    app->scheduler().start();
    // start() begins a refresh before it returns, with no turn of the event loop in between.
    ASSERT_EQ(app->scheduler().refreshCount(), 1);
    // A click on a disabled button does nothing, so the test would prove nothing if the button
    // were already disabled here.
    ASSERT_TRUE(pane.checkButton()->isEnabled());
    pane.checkButton()->click();
    fs::create_directories(gate);
    // Waits for both the stored snapshot and the end of the refresh, as one alone could come
    // before the other.
    ASSERT_TRUE(spinUntil([&] { return app->snapshots().size() == 1 && app->refreshing().empty(); }));
    // Leaves time for a second refresh to show up, had the click queued one.
    spinFor(100ms);
    EXPECT_EQ(app->scheduler().refreshCount(), 1);
    EXPECT_EQ(gated->polls.load(), 1);
    EXPECT_EQ(pane.lastCheckedLabel()->text(), "Last checked just now");
    app->scheduler().stop();
}

// Only a choice writes; the model's ticks don't touch the menus.
TEST_F(PollingPaneTest, AChoiceWritesTheSettingAndTicksWriteNothing) {
    auto app = model();
    PollingPane pane(*app);
    int writes = 0;
    // Counts announced configuration changes. Reloading a file whose contents are the same must
    // not announce any.
    QObject::connect(app.get(), &AppModel::configChanged, [&] { ++writes; });
    app->reloadState();
    app->reloadConfig();
    spinFor(50ms);
    EXPECT_EQ(writes, 0);

    choose(*pane.intervalMenu(), "15 minutes");
    ASSERT_TRUE(spinUntil([&] { return app->config().settings.pollIntervalMinutes == 15; }));
    // Read through a fresh store, this shows that the choice reached the file and not just the
    // model's copy.
    EXPECT_EQ(ConfigStore(paths).load().settings.pollIntervalMinutes, 15);
    EXPECT_EQ(pane.intervalMenu()->currentText(), "15 minutes");

    choose(*pane.staleMenu(), "2 hours");
    ASSERT_TRUE(spinUntil([&] { return app->config().settings.staleAfterMinutes == 120; }));
    EXPECT_EQ(pane.staleMenu()->currentText(), "2 hours");
    EXPECT_EQ(app->actionError(), std::nullopt);
}

// A write that fails leaves the configuration as it was: the menu snaps back to it, and the
// failure is the model's action error.
TEST_F(PollingPaneTest, AFailedWriteSnapsTheMenuBackAndSetsTheActionError) {
    // A configuration file to back up before it is replaced.
    settings([](Settings& s) { s.staleAfterMinutes = 30; });
    auto app = model();
    PollingPane pane(*app);
    const fs::path backup = paths.config().parent_path() / "config.json.bak";
    // A folder that isn't empty now stands where the backup file belongs. It can't be replaced by
    // a file or removed by a plain delete, so the backup fails and the write with it.
    fs::create_directories(backup / "in-the-way");

    choose(*pane.intervalMenu(), "30 minutes");
    // The pick stays on show until the write has failed; only then does the menu go back.
    EXPECT_EQ(pane.intervalMenu()->currentText(), "30 minutes");
    ASSERT_TRUE(spinUntil([&] { return app->actionError().has_value(); }));
    // Gives the menu a moment to follow after the error is set.
    spinFor(20ms);
    EXPECT_EQ(app->config().settings.pollIntervalMinutes, 5);
    EXPECT_EQ(pane.intervalMenu()->currentText(), "5 minutes");

    // The same failure again: the error doesn't change, the menu snaps back all the same.
    choose(*pane.staleMenu(), "1 hour");
    // The error is already set from the first failure, so waiting for it would end at once; the
    // menu's own text is the sign to wait for. The check below reports the text if it never
    // changes.
    spinUntil([&] { return pane.staleMenu()->currentText() == "30 minutes"; });
    EXPECT_EQ(pane.staleMenu()->currentText(), "30 minutes");
    EXPECT_EQ(ConfigStore(paths).load().settings.staleAfterMinutes, 30);
}

}  // namespace
}  // namespace zumbrel
