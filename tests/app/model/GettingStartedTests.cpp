/*
 * Checks when AppModel opens the Getting Started tour by itself, how the presenter handles its
 * window, and how the alerts row follows the notification server. Desktop stands in for the real
 * windows: its factory is set on the presenter, and each fake window reports back to counters that
 * the tests read. The automatic path runs through openGettingStartedIfNew(), whose future gives
 * the decision and which leaves a record file for later models. OutsideLock holds that path up
 * from another process, so a test can act while the decision is pending.
 */
#include <gtest/gtest.h>

#include <QtCore/QProcess>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/GettingStartedPresenter.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"

namespace zumbrel::testing {
namespace {

using Screen = GettingStartedViewModel::Screen;
using Kind = GettingStarted::Decision::Kind;

// What the desktop did with the tour windows the presenter built.
struct Desktop {
    // Refers to its Desktop and writes to it even from the destructor, so the Desktop must outlive
    // the windows. In these tests it does, being a fixture member while the models are locals of
    // the test body.
    struct Window final : TourWindowPort {
        Window(Desktop& desktop, GettingStartedViewModel& model) : desktop(desktop), model(model) {}
        // Counted apart from close(): a closed window is hidden but still exists, and the tests
        // tell the two apart.
        ~Window() override { ++desktop.dropped; }
        bool isShown() const override { return shown; }
        void bringForward() override { ++desktop.broughtForward; }
        void present() override {
            shown = true;
            ++desktop.presented;
        }
        void close() override {
            shown = false;
            ++desktop.closed;
        }
        Desktop& desktop;
        GettingStartedViewModel& model;
        bool shown = false;
    };

    int built = 0, presented = 0, broughtForward = 0, closed = 0, dropped = 0;
    // Not owned. It points at the newest window and dangles once the holder of the unique_ptr
    // drops that window.
    Window* last = nullptr;

    std::function<std::unique_ptr<TourWindowPort>(GettingStartedViewModel&)> factory() {
        return [this](GettingStartedViewModel& model) {
            ++built;
            auto window = std::make_unique<Window>(*this, model);
            last = window.get();
            return window;
        };
    }
};

// A lock held by util-linux's flock in another process until the object goes away.
class OutsideLock {
public:
    explicit OutsideLock(const fs::path& file) {
        fs::create_directories(file.parent_path());
        // With -o, flock closes the lock's descriptor in the child it starts, so sleep doesn't
        // hold the lock. Killing flock alone then frees it; without -o the orphaned sleep would
        // keep it for up to 30 seconds.
        process_.start(QStringLiteral("flock"), {"-x", "-o", QString::fromStdString(file.string()), "sleep", "30"});
        // A started process may not have the lock yet. The probe tries without waiting (-n): exit
        // code 0 means it got the lock itself, so the loop goes on until it is refused.
        held_ = process_.waitForStarted() && spinUntil([&] {
                    return QProcess::execute(QStringLiteral("flock"),
                                             {"-n", QString::fromStdString(file.string()), "true"}) != 0;
                });
    }
    ~OutsideLock() { release(); }
    bool held() const { return held_; }
    void release() {
        // Makes a second call harmless, as when a test releases the lock and the destructor
        // follows.
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        // Waits for the process to end, so the lock is free when release() returns.
        process_.waitForFinished();
    }

private:
    QProcess process_;
    bool held_ = false;
};

class GettingStartedTest : public ModelFixture {
protected:
    Desktop desktop;
    fs::path record = paths.stateFile("getting-started.json");

    std::unique_ptr<AppModel> wired(AppModel::Ports ports = {}) {
        auto app = model(std::move(ports));
        // Must be set before anything shows the tour, or the counters would miss that window.
        app->gettingStarted().ports().makeWindow = desktop.factory();
        return app;
    }

    // The decision the model took and acted on; none when it did not end in time.
    static std::optional<std::optional<GettingStarted::Decision>> decided(AppModel& app) {
        // The outer optional is empty on a timeout, the inner one when this model had already
        // decided. Tests therefore check both before they read the kind.
        auto future = app.openGettingStartedIfNew();
        if (!waitFor(future)) return std::nullopt;
        return future.result();
    }
};

TEST_F(GettingStartedTest, ANewHomeGetsOneTourAndTheNextModelNone) {
    auto first = wired();
    auto decision = decided(*first);
    ASSERT_TRUE(decision && *decision);
    EXPECT_EQ((*decision)->kind(), Kind::show);
    EXPECT_TRUE(fs::exists(record));
    EXPECT_EQ(desktop.built, 1);
    EXPECT_EQ(desktop.presented, 1);
    ASSERT_TRUE(first->gettingStarted().model());
    EXPECT_EQ(first->gettingStarted().model()->screen(), Screen::value);
    EXPECT_FALSE(first->actionError());

    // Asked again, the same model has nothing more to decide.
    auto again = first->openGettingStartedIfNew();
    EXPECT_TRUE(again.isFinished());
    EXPECT_FALSE(again.result());

    const std::string stored = readFile(record);
    // A second model over the same paths plays the next launch: it finds the record, decides none
    // and leaves the file's text as it was.
    auto second = wired();
    decision = decided(*second);
    ASSERT_TRUE(decision && *decision);
    EXPECT_EQ((*decision)->kind(), Kind::none);
    EXPECT_FALSE((*decision)->error());
    EXPECT_EQ(desktop.built, 1);
    EXPECT_EQ(readFile(record), stored);
}

TEST_F(GettingStartedTest, ProfilesOrAnUnreadableConfigurationOpenNoTour) {
    add("work");
    {
        auto app = wired();
        auto decision = decided(*app);
        ASSERT_TRUE(decision && *decision);
        EXPECT_EQ((*decision)->kind(), Kind::recordedOnly);
        EXPECT_TRUE(fs::exists(record));
        EXPECT_FALSE(app->gettingStarted().model());
    }
    // The first half wrote the record. It has to go, or the last check could not show that an
    // unreadable configuration leaves none behind.
    fs::remove(record);
    writeFile(paths.config(), "{ not json");
    auto app = wired();
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(app->firstConfigRead()));
    std::string configError;
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(app->firstConfigRead()));
    } catch (const std::exception& error) {
        configError = error.what();
    }
    auto decision = decided(*app);
    ASSERT_TRUE(decision && *decision);
    EXPECT_EQ((*decision)->kind(), Kind::none);
    EXPECT_EQ(app->actionError(), "Couldn't check the Getting Started record: " + configError);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(desktop.built, 0);
}

TEST_F(GettingStartedTest, ATourOpenedByHandWhileDecidingStands) {
    auto app = wired();
    // Taken before the decision is asked for, so that the decision has to wait on it.
    OutsideLock lock(paths.lockFile("state-getting-started"));
    ASSERT_TRUE(lock.held());
    auto decision = app->openGettingStartedIfNew();
    // The uninstall's wait includes the decision.
    auto stopped = app->stopAndWait();
    spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(decision.isFinished());
    EXPECT_FALSE(stopped.isFinished());

    app->gettingStarted().show();
    // Moves off the first screen, so that a tour rebuilt or restarted by the late decision would
    // show up as Screen::value or a second window.
    app->gettingStarted().model()->next();
    lock.release();
    ASSERT_TRUE(waitFor(decision));
    ASSERT_TRUE(waitFor(stopped));
    EXPECT_EQ(decision.result()->kind(), Kind::show);
    EXPECT_EQ(desktop.built, 1);
    EXPECT_EQ(app->gettingStarted().model()->screen(), Screen::keepGoing);
}

TEST_F(GettingStartedTest, PresenterShowsOneWindowAndRebuildsAfterClose) {
    int popoverClosed = 0;
    bool popoverShown = true;
    AppModel::Ports ports;
    ports.popoverVisible = [&] { return popoverShown; };
    ports.closePopover = [&] {
        popoverShown = false;
        ++popoverClosed;
    };
    // The ports are copied, but their lambdas refer to the locals above, so the model and the test
    // see the same popover state.
    auto app = wired(ports);
    auto& presenter = app->gettingStarted();
    presenter.show();
    EXPECT_EQ(popoverClosed, 1);
    ASSERT_EQ(desktop.built, 1);
    presenter.model()->next();

    presenter.show();
    EXPECT_EQ(desktop.built, 1);
    EXPECT_EQ(desktop.broughtForward, 1);
    EXPECT_EQ(presenter.model()->screen(), Screen::keepGoing);

    presenter.model()->onClose();
    EXPECT_FALSE(desktop.last->isShown());
    EXPECT_TRUE(presenter.window());  // kept until the next tour
    presenter.show();
    EXPECT_EQ(desktop.built, 2);
    EXPECT_EQ(desktop.dropped, 1);
    EXPECT_EQ(presenter.model()->screen(), Screen::value);
    // The rebuilt window must be bound to the presenter's current model, not to the one from the
    // closed tour.
    EXPECT_EQ(&desktop.last->model, presenter.model());
}

// "Open Zumbrel" by what the desktop offers: the popover already shown, a panel to open, nothing.
TEST_F(GettingStartedTest, OpenTheAppByWhatTheDesktopOffers) {
    // The two flags after the name set up the desktop; the last three fields are what primary()
    // must lead to. With nothing to open, the tour stays and a sound is played instead.
    struct Case {
        const char* name;
        bool popoverShown;
        bool canReopen;
        bool tourCloses;
        int reopened;
        int sounds;
    };
    const std::vector<Case> cases = {{"popover shown", true, true, true, 0, 0},
                                     {"panel opens", false, true, true, 1, 0},
                                     {"nothing to open", false, false, false, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        // The previous round's model is gone by now, so its window's drop was counted before this
        // reset.
        desktop = Desktop();
        int reopened = 0, sounds = 0;
        bool popoverShown = false;
        AppModel::Ports ports;
        ports.popoverVisible = [&] { return popoverShown; };
        ports.closePopover = [&] { popoverShown = false; };
        ports.reopenPopover = nullptr;
        if (c.canReopen) ports.reopenPopover = [&] { ++reopened; };
        auto app = wired(ports);
        app->gettingStarted().ports().alertSound = [&] { ++sounds; };
        app->gettingStarted().show();
        auto* tour = app->gettingStarted().model();
        while (tour->screen() != Screen::done) tour->next();
        // Set only now because show() closes a visible popover. Set earlier, the first case would
        // reach primary() with popoverShown false again and reopen the panel once instead of not
        // at all.
        popoverShown = c.popoverShown;
        tour->primary();
        EXPECT_EQ(desktop.last->isShown(), !c.tourCloses);
        EXPECT_EQ(reopened, c.reopened);
        EXPECT_EQ(sounds, c.sounds);
    }
}

TEST_F(GettingStartedTest, TheAlertsRowFollowsTheNotificationServer) {
    auto app = model();
    auto alerts = app->makeTourAlerts();
    EXPECT_EQ(alerts->state(), TourAlertsModel::State::unknown);
    ASSERT_TRUE(waitFor(alerts->refresh()));
    // No server answers here.
    EXPECT_EQ(alerts->state(), TourAlertsModel::State::off);
    int heard = 0;
    QObject::connect(alerts.get(), &TourAlertsModel::serviceChanged, [&] { ++heard; });
    // Emitted by hand in place of a server's answer; the row must pass it on exactly once.
    emit app->notifications().answered();
    EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace zumbrel::testing
