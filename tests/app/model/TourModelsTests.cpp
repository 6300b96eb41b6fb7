/*
 * Drives the getting-started tour through its view model and the two models that view model owns,
 * one for installing the command line link and one for notification permission. The footer and
 * navigation tests need no app model, because they fix the install state up front. The alerts
 * tests put a fake desktop behind the ports, with futures that are already finished. The install
 * tests run a real app model on a temporary home with a fake login shell, and count shell runs to
 * see when the link is rechecked. Those counts are compared after waiting for pending answers,
 * since the shell runs off the test's thread.
 */
#include <gtest/gtest.h>

#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/GettingStartedViewModel.hpp"
#include "app/model/TourAlertsModel.hpp"
#include "app/model/TourInstallModel.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/uninstall/CLILinkError.hpp"

namespace zumbrel::testing {
namespace {

using Screen = GettingStartedViewModel::Screen;
using Install = TourInstallModel::State;
using Alerts = TourAlertsModel::State;
using Status = TourAlertsModel::Status;

// A notification row whose desktop answers with `status` and counts what is asked of it.
struct FakeDesktop {
    // Read at each status call, so changing it between calls changes the next answer.
    Status status = Status::notDetermined;
    // What the desktop says after a request, when it changes its mind.
    std::optional<Status> afterRequest;
    int statusCalls = 0;
    int requests = 0;
    int settingsOpened = 0;

    // The ports keep a pointer to this object, so the desktop must outlive every model made here.
    std::unique_ptr<TourAlertsModel> alerts(Alerts state = Alerts::unknown, bool previewing = false) {
        TourAlertsModel::Ports ports;
        ports.status = [this] {
            ++statusCalls;
            return QtFuture::makeReadyFuture(status);
        };
        ports.request = [this] {
            ++requests;
            // The new status is in place before the request's future is handed back, so a status
            // call that follows the request already sees it.
            if (afterRequest) status = *afterRequest;
            return QtFuture::makeReadyFuture(true);
        };
        ports.openSettings = [this] { ++settingsOpened; };
        return std::make_unique<TourAlertsModel>(std::move(ports), state, previewing);
    }
};

// An install value pins the state for the whole test, while none lets it follow `app`, which may
// be null. The alerts model gets empty ports, so tests using this helper must not act on alerts.
std::unique_ptr<GettingStartedViewModel> viewModel(std::optional<Install> install, AppModel* app = nullptr,
                                                   std::function<void()> openSettings = {}) {
    return std::make_unique<GettingStartedViewModel>(
        std::make_unique<TourInstallModel>(app, install, std::move(openSettings)),
        std::make_unique<TourAlertsModel>(TourAlertsModel::Ports{}));
}

// Moves with next() rather than the primary button, so passing the ready screen never starts an
// install. It only goes forward and relies on the screens being declared in tour order; a target
// already reached or passed leaves the model where it is.
void goTo(GettingStartedViewModel& model, Screen screen) {
    while (model.screen() < screen) model.next();
}

// The footer on every screen and install state: titles, arrow, whether the right button acts,
// and where each button leads.
TEST(GettingStartedViewModelTest, FooterByScreenAndInstallState) {
    struct Case {
        Screen screen;
        Install install;
        const char* left;
        const char* right;
        bool enabled;
        std::optional<Screen> afterLeft;   // none: closes
        std::optional<Screen> afterRight;  // none: opens the app
    };
    // On the ready screen the install state decides the footer. Not linked turns the left button
    // into a skip to the end, and the right one stays on ready because there is no app model to
    // install with. Checking keeps "Next" but disables it, so pressing it leaves the screen as it
    // was.
    const std::vector<Case> cases = {
        {Screen::value, Install::notLinked, "Skip", "Next", true, std::nullopt, Screen::keepGoing},
        {Screen::keepGoing, Install::notLinked, "Back", "Next", true, Screen::value, Screen::accounts},
        {Screen::launch, Install::notLinked, "Back", "Next", true, Screen::terminal, Screen::ready},
        {Screen::ready, Install::checking, "Back", "Next", false, Screen::launch, Screen::ready},
        {Screen::ready, Install::installed, "Back", "Next", true, Screen::launch, Screen::done},
        {Screen::ready, Install::linkedNotFound, "Back", "Next", true, Screen::launch, Screen::done},
        {Screen::ready, Install::notLinked, "Skip for now", "Install the CLI", true, Screen::done, Screen::ready},
        {Screen::done, Install::installed, "Back", "Open Zumbrel", true, Screen::ready, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.screen) << " " << static_cast<int>(c.install));
        // Pressing a button changes the model, so each side gets a fresh one.
        for (const bool left : {true, false}) {
            auto model = viewModel(c.install);
            int closed = 0, opened = 0;
            model->onClose = [&] { ++closed; };
            model->onOpenApp = [&] { ++opened; };
            goTo(*model, c.screen);
            EXPECT_EQ(model->secondaryTitle(), QString::fromUtf8(c.left));
            EXPECT_EQ(model->primaryTitle(), QString::fromUtf8(c.right));
            EXPECT_EQ(model->primaryHasArrow(), std::string(c.right) == "Next");
            EXPECT_EQ(model->primaryEnabled(), c.enabled);
            const auto expected = left ? c.afterLeft : c.afterRight;
            if (left) {
                model->secondary();
            } else {
                model->primary();
            }
            // No expected screen means the button calls its callback instead of moving, so the
            // screen must still be the starting one.
            EXPECT_EQ(model->screen(), expected.value_or(c.screen));
            EXPECT_EQ(closed, left && !expected ? 1 : 0);
            EXPECT_EQ(opened, !left && !expected ? 1 : 0);
        }
    }
}

TEST(GettingStartedViewModelTest, MovesOneStepAtATimeAndStopsAtBothEnds) {
    auto model = viewModel(Install::installed);
    EXPECT_EQ(model->screen(), Screen::value);
    EXPECT_TRUE(model->forward());
    int screenSignals = 0, forwardSignals = 0;
    // Connected after the first checks, so only changes from here on are counted.
    QObject::connect(model.get(), &GettingStartedViewModel::screenChanged, [&] { ++screenSignals; });
    QObject::connect(model.get(), &GettingStartedViewModel::forwardChanged, [&] { ++forwardSignals; });

    model->back();
    EXPECT_EQ(model->screen(), Screen::value);
    EXPECT_TRUE(model->forward());
    // Going back on the first screen is no move at all: neither signal may fire, and the direction
    // stays forward.
    EXPECT_EQ(screenSignals + forwardSignals, 0);

    goTo(*model, Screen::done);
    // From value (0) to done (7) is seven steps with one signal each.
    EXPECT_EQ(screenSignals, 7);
    EXPECT_EQ(forwardSignals, 0);
    model->back();
    EXPECT_FALSE(model->forward());
    model->next();
    model->next();
    EXPECT_EQ(model->screen(), Screen::done);
    EXPECT_TRUE(model->forward());
    // One change when back() turns the direction round and one when next() restores it; the extra
    // next() on the last screen adds none.
    EXPECT_EQ(forwardSignals, 2);

    // Runs one past each end, so -1 and 8 must give no screen while 0 to 7 convert and come back
    // as the same number.
    for (int raw = -1; raw <= 8; ++raw) {
        const auto screen = GettingStartedViewModel::screen(raw);
        EXPECT_EQ(screen.has_value(), raw >= 0 && raw <= 7) << raw;
        if (screen) {
            EXPECT_EQ(static_cast<int>(*screen), raw);
        }
    }
}

TEST(TourAlertsModelTest, RefreshMapsTheDesktopsStatus) {
    const std::vector<std::pair<Status, Alerts>> cases = {{Status::notDetermined, Alerts::notAsked},
                                                          {Status::denied, Alerts::off},
                                                          {Status::authorised, Alerts::allowed},
                                                          {Status::provisional, Alerts::allowed},
                                                          {Status::ephemeral, Alerts::allowed}};
    for (const auto& [status, state] : cases) {
        FakeDesktop desktop;
        desktop.status = status;
        auto alerts = desktop.alerts();
        ASSERT_TRUE(waitFor(alerts->refresh()));
        EXPECT_EQ(alerts->state(), state) << static_cast<int>(status);

        // A preview keeps its state.
        auto preview = desktop.alerts(Alerts::unknown, true);
        // A preview's refresh still has to finish, even though it ignores the desktop's answer.
        ASSERT_TRUE(waitFor(preview->refresh()));
        EXPECT_EQ(preview->state(), Alerts::unknown);
    }
}

TEST(TourAlertsModelTest, ActByState) {
    struct Case {
        Alerts state;
        int requests;
        int statusCalls;
        int settings;
        Alerts after;
    };
    // Only the two undecided states ask the desktop, and then read its status once. Allowed does
    // nothing, and off opens the settings, since a refusal is changed there and not by asking
    // again.
    const std::vector<Case> cases = {{Alerts::unknown, 1, 1, 0, Alerts::allowed},
                                     {Alerts::notAsked, 1, 1, 0, Alerts::allowed},
                                     {Alerts::allowed, 0, 0, 0, Alerts::allowed},
                                     {Alerts::off, 0, 0, 1, Alerts::off}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.state));
        FakeDesktop desktop;
        // The desktop says denied until it is asked and authorised afterwards, so a status read
        // before the request would end at off instead of allowed. The allowed row keeps its state
        // despite the denied desktop because it makes no status call.
        desktop.status = Status::denied;
        desktop.afterRequest = Status::authorised;
        auto alerts = desktop.alerts(c.state);
        ASSERT_TRUE(waitFor(alerts->act()));
        EXPECT_EQ(desktop.requests, c.requests);
        EXPECT_EQ(desktop.statusCalls, c.statusCalls);
        EXPECT_EQ(desktop.settingsOpened, c.settings);
        EXPECT_EQ(alerts->state(), c.after);
    }
}

TEST(TourAlertsModelTest, AFailedRequestCountsAsRefusedAndTheRefreshShowsTheDesktop) {
    FakeDesktop desktop;
    desktop.status = Status::denied;
    TourAlertsModel::Ports ports;
    ports.status = [&] { return QtFuture::makeReadyFuture(desktop.status); };
    ports.request = [] {
        // The request's future carries an exception instead of an answer; act() must still finish
        // and leave a state that matches the denied status.
        return QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::runtime_error("no bus")));
    };
    TourAlertsModel alerts(std::move(ports));
    ASSERT_TRUE(waitFor(alerts.act()));
    EXPECT_EQ(alerts.state(), Alerts::off);
}

// The install model over a real app model on a temporary home.
class TourInstallTest : public ModelFixture {
protected:
    // Built from the fixture's directory, which the base class holds and so has ready before these
    // members are initialised.
    fs::path bundled = dir / "Zumbrel.app/Contents/Helpers/zumbrel";
    fs::path link = dir / "user/.local/bin/zumbrel";
    // Atomic, like the flag below, because the resolver runs off the test's thread.
    std::atomic<int> shells{0};
    // While set, the login shell does not answer.
    std::atomic<bool> hold{false};
    // A plain string that the resolver reads on its own thread, so change it only once the
    // previous refresh has settled. The bare command name counts as found; a full path to the
    // bundled helper does not.
    std::string answer = "zumbrel";
    int settingsOpened = 0;

    void SetUp() override {
        ModelFixture::SetUp();
        fs::create_directories(bundled.parent_path());
        std::ofstream(bundled) << "#!/bin/sh\n";
        // A file written through a stream isn't executable, so the owner's permissions are added
        // to those it has.
        fs::permissions(bundled, fs::perms::owner_all, fs::perm_options::add);
    }

    // The resolver captures the fixture and replaces the real login shell. The caller owns the
    // model and must let it go before the fixture's members are destroyed.
    std::unique_ptr<AppModel> app() {
        AppModel::Ports ports;
        ports.bundledCLI = bundled.string();
        auto made = model(std::move(ports));
        made->commandLine().setResolveCLICommand([this](const CLILink&, std::stop_token) {
            // Counted on entry, so a shell that is still held back already shows in the count.
            ++shells;
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return answer;
        });
        return made;
    }

    // No fixed install state, so the tour follows the app model's real link; requests to open the
    // settings are only counted.
    std::unique_ptr<GettingStartedViewModel> tour(AppModel& app) {
        auto model = viewModel(std::nullopt, &app, [this] { ++settingsOpened; });
        return model;
    }

    // Waits until every refresh asked for has its answer.
    static bool settled(AppModel& app) {
        // Spins first because the resolved flag may still stand from an earlier answer. The pause
        // also gives an unwanted extra shell run time to show up in the counts.
        spinFor(std::chrono::milliseconds(30));
        return spinUntil([&] { return app.commandLine().cliResolved(); });
    }
};

TEST_F(TourInstallTest, StateFollowsTheAppModel) {
    auto model = app();
    TourInstallModel install(model.get());
    EXPECT_EQ(install.state(), Install::notLinked);
    // Without an app model there is no link to follow, which reads as not linked.
    EXPECT_EQ(TourInstallModel(nullptr).state(), Install::notLinked);
    // A state given at construction wins over the live one, which is not linked at this point.
    EXPECT_EQ(TourInstallModel(model.get(), Install::checking).state(), Install::checking);

    fs::create_directories(link.parent_path());
    fs::create_symlink(bundled, link);
    int changes = 0;
    QObject::connect(&install, &TourInstallModel::stateChanged, [&] { ++changes; });
    // Set before the refresh, or a quick answer could end the checking state before the test sees
    // it.
    hold = true;
    model->commandLine().refreshCLICommand();
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(install.state(), Install::checking);
    hold = false;
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(install.state(), Install::installed);
    // Only some change is required, as the number of signals on the way is not part of the
    // contract.
    EXPECT_GT(changes, 0);

    // The link is still right, but a new terminal now answers with the helper's own path instead
    // of the command name, so the state drops to linked but not found.
    answer = bundled.string();
    model->commandLine().refreshCLICommand();
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(install.state(), Install::linkedNotFound);

    // The install model doesn't own the app model and must survive its end, falling back to not
    // linked.
    model.reset();
    EXPECT_EQ(install.state(), Install::notLinked);
}

// Moving onto the two last screens rechecks the link once; other moves don't.
TEST_F(TourInstallTest, TheLastScreensRecheckTheLinkOnce) {
    auto model = app();
    auto tourModel = tour(*model);
    goTo(*tourModel, Screen::launch);
    spinFor(std::chrono::milliseconds(50));
    // Neither creating the app model nor walking the earlier screens may run a shell.
    EXPECT_EQ(shells, 0);
    // The order matters, as each move starts on the screen where the previous one ended: launch,
    // ready, done, then ready again.
    const std::vector<std::pair<std::function<void()>, Screen>> moves = {
        {[&] { tourModel->next(); }, Screen::ready},
        {[&] { tourModel->secondary(); }, Screen::done},  // Skip for now: the link is left alone
        {[&] { tourModel->back(); }, Screen::ready},
    };
    int expected = 0;
    for (const auto& [move, screen] : moves) {
        move();
        EXPECT_EQ(tourModel->screen(), screen);
        ASSERT_TRUE(settled(*model));
        // Exactly one more run per move, so 1, 2 and 3; coming back to ready rechecks just as
        // arriving there did.
        EXPECT_EQ(shells, ++expected);
    }
    // Looks at the link itself without following it, so even a dangling link would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// "Install the CLI" for each thing at the link's place: what is on disk after, the screen, and
// what the settings window is asked to show.
TEST_F(TourInstallTest, InstallByWhatIsThere) {
    // Taken from the error itself, so the expected reason follows any change to its wording.
    const std::string folderText = CLILinkError::folder(link.string()).what();
    // What sits at the link's path when Install is pressed. The stale link points into an app
    // folder that doesn't exist; the linked case is put in place only after the ready screen has
    // settled.
    enum class There { nothing, stale, file, folder, linked };
    struct Case {
        const char* name;
        There there;
        Screen after;
        bool closed;
        // When set, the tour must open the settings window with this text; when empty, no request
        // may be left behind.
        std::optional<std::string> reason;
        fs::file_type onDisk;
    };
    const std::vector<Case> cases = {
        {"absent", There::nothing, Screen::done, false, std::nullopt, fs::file_type::symlink},
        {"stale", There::stale, Screen::done, false, std::nullopt, fs::file_type::symlink},
        {"foreign file", There::file, Screen::ready, true,
         "Something else is at ~/.local/bin/zumbrel, so Install left it alone. Replace it here if you want to.",
         fs::file_type::regular},
        {"folder", There::folder, Screen::ready, true, "Couldn't install the CLI: " + folderText,
         fs::file_type::directory},
        {"already linked", There::linked, Screen::ready, false, std::nullopt, fs::file_type::symlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        // All cases share one home, so whatever the last one left at the link's place is cleared
        // first.
        fs::remove_all(link.parent_path());
        fs::create_directories(link.parent_path());
        if (c.there == There::stale) fs::create_symlink(dir / "Old.app/Contents/Helpers/zumbrel", link);
        if (c.there == There::file) std::ofstream(link) << "mine\n";
        if (c.there == There::folder) fs::create_directories(link);
        settingsOpened = 0;
        auto model = app();
        auto tourModel = tour(*model);
        int closed = 0;
        tourModel->onClose = [&] { ++closed; };
        goTo(*tourModel, Screen::ready);
        // Until the shell has answered, the screen could still be checking, and the button
        // wouldn't offer the install.
        ASSERT_TRUE(settled(*model));
        ASSERT_EQ(tourModel->primaryTitle(), "Install the CLI");
        // Linked elsewhere while the screen showed.
        if (c.there == There::linked) fs::create_symlink(bundled, link);
        // Taken after settling, so the recheck made on arriving at ready isn't counted against the
        // button.
        const int shellsBefore = shells;
        tourModel->primary();
        EXPECT_EQ(tourModel->screen(), c.after);
        EXPECT_EQ(closed, c.closed ? 1 : 0);
        EXPECT_EQ(settingsOpened, c.reason ? 1 : 0);
        if (c.reason) {
            // Stops the test here if there is no request, because the next line dereferences it.
            ASSERT_TRUE(model->requests().commandLineRequest());
            EXPECT_EQ(model->requests().commandLineRequest()->reason, c.reason);
        } else {
            EXPECT_FALSE(model->requests().commandLineRequest());
        }
        // Reads the type of the entry itself, since following a good link would report a regular
        // file. The foreign file and the folder must still be what they were.
        EXPECT_EQ(fs::symlink_status(link).type(), c.onDisk);
        if (c.onDisk == fs::file_type::symlink) {
            EXPECT_EQ(fs::read_symlink(link), bundled);
        }
        // Moving to the end, and a link found in place, each recheck once.
        ASSERT_TRUE(settled(*model));
        // The condition groups as (done or linked) ? 1 : 0. An absent link is installed and the
        // tour moves to done, giving 1; a link found in place stays on ready but is rechecked,
        // also 1; the foreign file and the folder change nothing, giving 0.
        EXPECT_EQ(shells - shellsBefore, c.after == Screen::done || c.there == There::linked ? 1 : 0);
    }
}

// The button still offers the install, since no app model reads as not linked, but pressing it
// neither moves the tour on nor closes it.
TEST(TourInstallModelTest, WithoutAnAppModelInstallDoesNothing) {
    auto model = viewModel(std::nullopt);
    int closed = 0;
    model->onClose = [&] { ++closed; };
    goTo(*model, Screen::ready);
    EXPECT_EQ(model->install().state(), Install::notLinked);
    model->primary();
    EXPECT_EQ(model->screen(), Screen::ready);
    EXPECT_EQ(closed, 0);
}

}  // namespace
}  // namespace zumbrel::testing
