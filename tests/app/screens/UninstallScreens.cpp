// The uninstall sheet in each of its phases, and the General page's pinned uninstall entry.

#include <future>
#include <memory>
#include <stdexcept>

#include "app/model/AppModel.hpp"
#include "app/model/UninstallModel.hpp"
#include "app/screens/Screens.hpp"
#include "app/settings/GeneralPane.hpp"
#include "app/settings/UninstallSheet.hpp"
#include "app/support/SampleHome.hpp"
#include "app/support/UninstallScene.hpp"

namespace zumbrel {
namespace {

using testing::runningSession;
using testing::UninstallScene;
using Step = UninstallReport::Step;

// A made-up home, so the paths in the pictures don't depend on who runs them.
const std::filesystem::path home = "/home/me";

// The sheet as a view of its own, holding its model.
std::unique_ptr<QWidget> sheet(const UninstallScene& scene, bool runs = false,
                               const std::function<void(UninstallModel&)>& setUp = {}) {
    auto model = scene.model(runs);
    // Runs before the sheet exists, so the sheet is built from the state that setUp leaves and not
    // from an earlier one.
    if (setUp) setUp(*model);
    auto view = std::make_unique<UninstallSheet>(*model, [] {}, home);
    // The unique_ptr owns the model until the sheet is built; from here the sheet deletes it as
    // its child.
    model.release()->setParent(view.get());
    // Set after construction, so it overrides whatever modality the sheet chose for itself.
    view->setWindowModality(Qt::NonModal);
    return view;
}

UninstallScene withHelpers() {
    UninstallScene scene;
    // Starts from the sample plan for the given keep flag and changes only the helpers and the
    // desktop entry, so the plan still follows the history switch.
    scene.plan = [](bool keep) {
        UninstallPlan plan = testing::samplePlan(keep);
        plan.helpers = {{ProfileID("claude-work"), {5150, 2.0}, "node"}};
        plan.desktopEntry = home / ".local/share/applications/com.quillspur.zumbrel.desktop";
        return plan;
    };
    scene.appBundle = home / "Applications/Zumbrel.app";
    return scene;
}

// The sheet's first frame: the first check has not built a plan yet. It ends with the picture.
const screens::Registration checking("uninstall-checking", [](ColorScheme) {
    // Shared because two functions need it: this build, which takes the future, and the handler
    // below, which outlives the build and sets the value.
    auto pictured = std::make_shared<std::promise<void>>();
    UninstallScene scene = withHelpers();
    // A std::function must be copyable and a plain future isn't, so the gate is a shared future.
    // It also allows more than one call to wait on it.
    scene.plan = [gate = pictured->get_future().share()](bool keep) {
        // Blocks the calling thread until the view is destroyed. On the thread that destroys the
        // view this wait would never end, so the plan must be built on another one.
        gate.wait();
        return testing::samplePlan(keep);
    };
    // The gated plan is put into the scene before the dependencies are taken from it.
    auto model = std::make_unique<UninstallModel>(scene.dependencies());
    auto view = std::make_unique<UninstallSheet>(*model, [] {}, home);
    model.release()->setParent(view.get());
    view->setWindowModality(Qt::NonModal);
    // Qt emits destroyed before it deletes the children, so the waiting plan is let go before the
    // model, a child of the view, is deleted. The signal comes once, which suits a promise that
    // accepts only one value.
    QObject::connect(view.get(), &QObject::destroyed, [pictured] { pictured->set_value(); });
    return std::unique_ptr<QWidget>(std::move(view));
});

const screens::Registration plan("uninstall-plan", [](ColorScheme) { return sheet(withHelpers()); });

const screens::Registration keepOff("uninstall-plan-keep-off", [](ColorScheme) {
    return sheet(UninstallScene{}, false, [](UninstallModel& model) {
        model.setKeepHistory(false);
        // Turning the switch off asks for a new plan. Until it arrives the model may have no plan
        // or still the one that keeps history, so both are ruled out before the sheet is built.
        testing::spinUntil([&] { return model.plan() && !model.plan()->keepHistory; });
    });
});

const screens::Registration working("uninstall-working", [](ColorScheme) {
    UninstallScene scene = withHelpers();
    // The other screens that pass true for `runs` supply a run that returns a report or throws;
    // this one leaves it empty.
    scene.run = nullptr;
    return sheet(scene, true);
});

const screens::Registration blocked("uninstall-blocked", [](ColorScheme) {
    UninstallScene scene;
    // All three kinds of block at once, with two sessions that differ in their last argument, so
    // one picture covers the whole list.
    scene.blocks = {UninstallBlock::sessionsRunning({runningSession("claude-work", "/home/me/src/app", 48213, false),
                                                     runningSession("codex-work", "/srv/build", 48377, true)}),
                    UninstallBlock::loginsRunning({ProfileID("claude-new")}), UninstallBlock::busy()};
    return sheet(scene);
});

const screens::Registration blockedBusy("uninstall-blocked-busy", [](ColorScheme) {
    UninstallScene scene;
    scene.blocks = {UninstallBlock::busy()};
    return sheet(scene);
});

UninstallScene signOutFailure(bool keychain) {
    UninstallScene scene;
    // The return type is written out because the body only throws. Deduced, it would be void,
    // which can't stand in for a report.
    scene.run = [keychain]() -> UninstallReport {
        std::vector<SignOutFailure> failures = {
            {ProfileID("codex-work"), "codex logout: error: could not reach the server (os error 101)", std::nullopt}};
        if (keychain) failures.push_back({ProfileID("claude-work"), "claude auth logout exited with status 1",
                                          std::string("Claude Code-credentials-4f2a9c1e")});
        // Each account is in exactly one of the two lists. Without `keychain`, codex-work failed
        // and claude-work is in the second list; with it, both are failures and the second list is
        // empty.
        throw UninstallError::signOutFailed(failures, keychain ? std::vector<ProfileID>{}
                                                               : std::vector<ProfileID>{ProfileID("claude-work")});
    };
    return scene;
}

const screens::Registration signOutFailed("uninstall-sign-out-failed",
                                          [](ColorScheme) { return sheet(signOutFailure(false), true); });
const screens::Registration signOutKeychain("uninstall-sign-out-failed-keychain",
                                            [](ColorScheme) { return sheet(signOutFailure(true), true); });

const screens::Registration stopped("uninstall-stopped", [](ColorScheme) {
    UninstallScene scene;
    scene.run = [] {
        UninstallReport report;
        // Sign-out is done and conversations failed; no later step is in either list, as the run
        // stopped there.
        report.done = {Step::signOut};
        report.failed = {{Step::conversations, "~/.claude/projects is a link to /mnt/old, outside your home"}};
        report.stoppedToKeepConversations = true;
        return report;
    };
    return sheet(scene, true);
});

// Used in three combinations: all done, done with leftovers, and done without an app bundle.
UninstallScene finished(bool mostly, bool app) {
    UninstallScene scene = withHelpers();
    // Goes with the check on `app` in the run below: without a bundle, the report must not list
    // Step::app as done.
    if (!app) scene.appBundle.reset();
    scene.run = [mostly, app] {
        UninstallReport report;
        report.done = {Step::signOut, Step::conversations, Step::loginItem, Step::cliLink, Step::home,
                       Step::preferences};
        if (app) report.done.push_back(Step::app);
        report.movedConversations = 3;
        // Fills every kind of leftover at once: an account still signed in, a kept conversation, a
        // failed step and a line in the shell profile.
        if (mostly) {
            report.stillSignedIn = {{ProfileID("codex-work"), "codex logout exited with status 1", std::nullopt}};
            report.keptConversations = {"claude/projects/-home-me-app/5f1c.jsonl"};
            report.failed = {{Step::cliLink, "~/.local/bin/zumbrel: permission denied"}};
            report.pathLineInShellProfile = true;
        }
        return report;
    };
    return scene;
}

const screens::Registration done("uninstall-done", [](ColorScheme) { return sheet(finished(false, true), true); });
const screens::Registration mostly("uninstall-done-mostly",
                                   [](ColorScheme) { return sheet(finished(true, true), true); });
const screens::Registration withoutApp("uninstall-done-without-app",
                                       [](ColorScheme) { return sheet(finished(false, false), true); });

const screens::Registration failed("uninstall-failed", [](ColorScheme) {
    UninstallScene scene;
    // A failure of the check itself, unlike the blocked screens, where the check succeeds and
    // finds blocks.
    scene.blocksFailure = "Timed out waiting for lock /home/me/.zumbrel/locks/config.lock";
    return sheet(scene);
});

const screens::Registration section("general-uninstall-section", [](ColorScheme) {
    // The screens' clock is cast to the model's resolution, since a finer time point doesn't
    // convert by itself.
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* sample = new testing::SampleHome({{Provider::claude, "work", 0.32, 0.58, "max_5x"}}, now);
    auto pane = std::make_unique<GeneralPane>(sample->model());
    pane->setFixedSize(660, 560);
    // The pane uses the model inside the sample home, so the sample must outlive the pane's own
    // members. As a child it is deleted after them.
    sample->setParent(pane.get());
    return pane;
});

}  // namespace
}  // namespace zumbrel
