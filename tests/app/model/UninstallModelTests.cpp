/*
 * Drives UninstallModel against a scripted uninstaller and checks the phases, plan, checklist and
 * problem log it produces. Building a model starts a check for blocks and then a plan, both off
 * the test's thread; their answers land while the test spins the event loop. A call to uninstall()
 * sets the log aside, waits for the stop future, hands the current plan to run, and turns the
 * run's result or exception into the next phase. Each test therefore waits for a first settled
 * state before it acts. The fake must outlive the model, because the dependencies point back into
 * it.
 */
#include <gtest/gtest.h>

#include <QtCore/QPromise>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/model/Problems.hpp"
#include "app/model/UninstallModel.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/RecordedProblems.hpp"
#include "app/support/UninstallScene.hpp"
#include "core/uninstall/UninstallError.hpp"

namespace zumbrel {
namespace {

using testing::planAccount;
using testing::RecordedProblems;
using testing::samplePlan;
using testing::spinFor;
using testing::spinUntil;
using testing::waitFor;
using Step = UninstallReport::Step;

// Builds a fresh value for each call, so a test can feed one to the model and compare the
// resulting phase with another by equality.
UninstallBlock sessionBlock() {
    return UninstallBlock::sessionsRunning({testing::runningSession("claude-work", "/home/me/app", 4242, true)});
}

// The uninstaller and app model as the sheet sees them: checks answer at once unless the test
// holds them at a gate; `stop` and `run` end when the test ends them.
class FakeUninstall {
public:
    // Starting both promises up front makes their futures count as running from the moment the
    // model receives them until a test finishes them.
    FakeUninstall() {
        stopPromise.start();
        runPromise.start();
    }

    // The lambdas capture this, so the fake must stay in place while the model lives. `blocks` and
    // `plan` are looked up at each call, which lets a test swap them after the model exists.
    // `appBundle` is handed over when this method is called, so a test that wants none resets it
    // beforehand.
    UninstallDependencies dependencies() {
        return {[this] {
                    note("blocks");
                    return blocks();
                },
                [this](bool keep) { return plan(keep); },
                [this](const UninstallPlan& given, bool continueAnyway) {
                    // The flag goes into the recorded name, so uninstall(true) shows up as "run
                    // anyway" and uninstall(false) as "run".
                    note(std::string("run") + (continueAnyway ? " anyway" : ""));
                    // Tests also use this as the signal that the run has been called, and compare
                    // it with the plan that was on show.
                    ranWith = given;
                    return runPromise.future();
                },
                [this] {
                    // The problem log must already be set aside.
                    note(Problems::log() ? "stop (log live)" : "stop");
                    return stopPromise.future();
                },
                [this] { note("resume"); },
                [] { return QtFuture::makeReadyFuture(); },
                appBundle,
                [this] { note("uninstalled"); },
                "~/.zumbrel"};
    }

    // Keeps every check waiting from now until `release()`.
    void holdChecks() {
        // The lambda holds its own copy of the shared future and blocks the thread that runs it.
        // That works because checks run away from the test's thread, which must stay free to call
        // release(). Once opened, a held check answers that nothing blocks. "blocks" is noted
        // before the wait, so a held check is already in seen().
        blocks = [gate = gate] {
            gate.wait();
            return std::vector<UninstallBlock>{};
        };
    }
    // A std::promise can be set once, so a fake is released at most once. Opening the gate frees
    // held checks and held plans together.
    void release() { opened.set_value(); }

    void note(const std::string& call) {
        // Calls are noted from worker threads while the test reads the list, so both sides take
        // the lock.
        const std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> seen() {
        // Returns a copy made under the lock, so the caller can inspect it while other threads go
        // on noting calls.
        const std::lock_guard lock(mutex);
        return calls;
    }

    std::function<std::vector<UninstallBlock>()> blocks = [] { return std::vector<UninstallBlock>(); };
    std::function<UninstallPlan(bool)> plan = samplePlan;
    std::optional<std::filesystem::path> appBundle = "/home/me/Applications/Zumbrel.app";
    QPromise<void> stopPromise;
    QPromise<UninstallReport> runPromise;
    std::optional<UninstallPlan> ranWith;
    std::promise<void> opened;
    // Shared, so that several checks and plan builds can wait on it at once. It is initialised
    // from `opened` and must stay declared after it.
    const std::shared_future<void> gate = opened.get_future().share();

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

// A Blocked phase alone doesn't count, because the plan is still to come then; a failed first
// check counts because no plan follows it. Once a plan exists this stays true, so waiting for a
// rebuild needs another condition.
bool settled(const UninstallModel& model) {
    return model.plan().has_value() || std::holds_alternative<UninstallModel::Failed>(model.phase());
}

TEST(UninstallModel, ANewModelChecksAtOnceAndShowsThePlanOrWhatBlocksIt) {
    // Lives across all four scopes, so the list compared at the end holds their problems in order.
    RecordedProblems problems;
    {
        FakeUninstall fake;
        UninstallModel model(fake.dependencies());
        EXPECT_FALSE(model.id().isNull());
        EXPECT_TRUE(model.keepHistory());
        // The phase is Plan before any plan exists, so it can't tell by itself whether there is
        // something to run. Answers land through the event loop, which hasn't run yet at this
        // point.
        EXPECT_TRUE(std::holds_alternative<UninstallModel::Plan>(model.phase()));
        EXPECT_TRUE(model.steps().empty()) << "no plan yet";
        EXPECT_EQ(model.signedOutCount(), 0);
        ASSERT_TRUE(spinUntil([&] { return settled(model); }));
        EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Plan{}));
        EXPECT_EQ(model.steps(), (std::vector<std::string>{"Sign out claude-work, codex-work",
                                                           "Move 3 conversations into ~/.claude and ~/.codex",
                                                           "Turn off Open at Login and remove ~/.local/bin/zumbrel",
                                                           "Move ~/.zumbrel and Zumbrel.app to the Trash, clear preferences"}));
        EXPECT_EQ(model.signedOutCount(), 2);
    }
    {
        FakeUninstall fake;
        // Replaced before the model is built, because the constructor starts the first check.
        fake.blocks = [] { return std::vector<UninstallBlock>{sessionBlock()}; };
        UninstallModel model(fake.dependencies());
        ASSERT_TRUE(spinUntil([&] { return settled(model); }));
        EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Blocked{{sessionBlock()}}));
        EXPECT_EQ(model.plan(), samplePlan(true)) << "the plan is ready for when the blocks are gone";
    }
    {
        FakeUninstall fake;
        fake.blocks = []() -> std::vector<UninstallBlock> { throw std::runtime_error("launches.json is unreadable"); };
        UninstallModel model(fake.dependencies());
        ASSERT_TRUE(spinUntil([&] { return settled(model); }));
        // The failure is already in; the extra time would let a plan that was wrongly asked for
        // arrive before its absence is checked.
        spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Failed{"launches.json is unreadable"}));
        EXPECT_FALSE(model.plan()) << "a failed check builds no plan";
    }
    {
        FakeUninstall fake;
        UninstallModel model(fake.dependencies());
        ASSERT_TRUE(spinUntil([&] { return settled(model); }));
        // Swapped in after the first plan is stored, so only the rebuild fails. The wait below
        // looks for Failed, since settled() is already true.
        fake.plan = [](bool) -> UninstallPlan { throw std::runtime_error("config.json is unreadable"); };
        model.setKeepHistory(false);
        ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UninstallModel::Failed>(model.phase()); }));
        EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Failed{"config.json is unreadable"}));
        EXPECT_EQ(model.plan(), samplePlan(true)) << "the previous plan stays";
    }
    // One line for each of the two failures, and none for the blocked model, since a block is an
    // answer and not a problem.
    EXPECT_EQ(problems.written(),
              (std::vector<std::string>{"uninstall: launches.json is unreadable", "uninstall: config.json is unreadable"}));
}

TEST(UninstallModel, TheChecklistFollowsThePlan) {
    RecordedProblems problems;
    // `change` edits the sample plan before the model sees it; `lines` is the full checklist in
    // order, so a step that should vanish is caught as well as a wrong wording.
    struct Case {
        const char* name;
        std::function<void(UninstallPlan&)> change;
        bool keepHistory;
        bool appBundle;
        std::vector<std::string> lines;
        int signedOut;
    };
    // A step with nothing to do is left out instead of being shown with a zero. The last two cases
    // carry the same desktop entry: its removal is listed when the app is moved too, and not when
    // there is no app to move.
    const std::vector<Case> cases = {
        {"keep off", [](UninstallPlan&) {}, false, true,
         {"Sign out claude-work, codex-work", "Not move your conversations: they go to the Trash with ~/.zumbrel",
          "Turn off Open at Login and remove ~/.local/bin/zumbrel",
          "Move ~/.zumbrel and Zumbrel.app to the Trash, clear preferences"},
         2},
        {"one conversation, no link, no app",
         [](UninstallPlan& plan) {
             // With `unmigrated` at 0, the one file in the one history move gives "Move 1
             // conversation", in the singular. The line names both target folders even though the
             // move is for codex alone.
             plan.unmigrated = 0;
             plan.history = {UninstallPlan::HistoryMove{Provider::codex, "sessions", "/a", "/b", {"x.jsonl"}, {}}};
             plan.cliLink.reset();
         },
         true, false,
         {"Sign out claude-work, codex-work", "Move 1 conversation into ~/.claude and ~/.codex",
          "Turn off Open at Login", "Move ~/.zumbrel to the Trash, clear preferences"},
         2},
        {"nothing to move, every account forgotten",
         [](UninstallPlan& plan) {
             // With no unmigrated conversations the move line goes, and with both accounts
             // forgotten the sign-out line goes, which leaves two of the usual four steps and a
             // count of 0.
             plan.unmigrated = 0;
             plan.accounts = {planAccount("claude", true), planAccount("codex", true)};
         },
         true, true,
         {"Turn off Open at Login and remove ~/.local/bin/zumbrel",
          "Move ~/.zumbrel and Zumbrel.app to the Trash, clear preferences"},
         0},
        {"a keep problem and helpers",
         [](UninstallPlan& plan) {
             // A keep problem takes the place of the move line, and the step then says how to get
             // past it.
             plan.keepProblem = "~/.claude/projects is a file.";
             // Three helpers belong to two profiles. The count is of helpers, 3, while each
             // profile is named once, in order of first appearance: codex-work, then claude-work.
             plan.helpers = {{ProfileID("codex-work"), {7, 1}, "node"}, {ProfileID("claude-work"), {8, 1}, "mcp"},
                             {ProfileID("codex-work"), {9, 1}, "node"}};
         },
         true, true,
         {"Sign out claude-work, codex-work", "End 3 background helpers left running by codex-work, claude-work",
          "Stop before moving your conversations: ~/.claude/projects is a file. Or turn Keep off.",
          "Turn off Open at Login and remove ~/.local/bin/zumbrel",
          "Move ~/.zumbrel and Zumbrel.app to the Trash, clear preferences"},
         2},
        {"the app and its desktop entry",
         [](UninstallPlan& plan) { plan.desktopEntry = "/home/me/.local/share/applications/com.quillspur.zumbrel.desktop"; },
         false, true,
         {"Sign out claude-work, codex-work", "Not move your conversations: they go to the Trash with ~/.zumbrel",
          "Turn off Open at Login and remove ~/.local/bin/zumbrel",
          "Move ~/.zumbrel and Zumbrel.app to the Trash, remove its desktop entry, clear preferences"},
         2},
        {"a desktop entry but no app to move",
         [](UninstallPlan& plan) { plan.desktopEntry = "/home/me/.local/share/applications/com.quillspur.zumbrel.desktop"; },
         false, false,
         {"Sign out claude-work, codex-work", "Not move your conversations: they go to the Trash with ~/.zumbrel",
          "Turn off Open at Login and remove ~/.local/bin/zumbrel", "Move ~/.zumbrel to the Trash, clear preferences"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        FakeUninstall fake;
        // The edit is applied to every plan built, so the rebuild after turning Keep off carries
        // it as well.
        fake.plan = [&c](bool keep) {
            auto plan = samplePlan(keep);
            c.change(plan);
            return plan;
        };
        // Has to come before dependencies() is called, which is when the bundle path is handed
        // over.
        if (!c.appBundle) fake.appBundle.reset();
        UninstallModel model(fake.dependencies());
        ASSERT_TRUE(spinUntil([&] { return settled(model); }));
        // A model starts with Keep on, so a keep-off case needs a switch and a second plan. The
        // wait looks at the plan's own flag, because the first plan already satisfies settled().
        if (!c.keepHistory) {
            model.setKeepHistory(false);
            ASSERT_TRUE(spinUntil([&] { return !model.plan()->keepHistory; }));
        }
        EXPECT_EQ(model.steps(), c.lines);
        EXPECT_EQ(model.signedOutCount(), c.signedOut);
        for (const auto& line : model.steps()) EXPECT_EQ(line.find("Automation"), std::string::npos);
    }
    EXPECT_TRUE(problems.written().empty());
}

TEST(UninstallModel, EveryAssignmentOfKeepRebuildsThePlan) {
    FakeUninstall fake;
    // Atomic because the builder runs on another thread while the test polls the count.
    std::atomic<int> built = 0;
    fake.plan = [&built](bool keep) {
        ++built;
        return samplePlan(keep);
    };
    UninstallModel model(fake.dependencies());
    ASSERT_TRUE(spinUntil([&] { return settled(model); }));
    int keepChanges = 0, planChanges = 0;
    // Connected after the first plan has landed, so both counters start from a settled model.
    QObject::connect(&model, &UninstallModel::keepHistoryChanged, [&] { ++keepChanges; });
    QObject::connect(&model, &UninstallModel::planChanged, [&] { ++planChanges; });
    // Keep is already on. The assignment still builds a second plan, taking `built` from 1 to 2,
    // but neither value differs, so no signal is due.
    model.setKeepHistory(true);
    ASSERT_TRUE(spinUntil([&] { return built == 2; }));
    // `built` rises before the answer reaches the model, so this leaves time for a stray
    // planChanged to show up.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(keepChanges, 0);
    EXPECT_EQ(planChanges, 0) << "an equal plan is stored silently";
    model.setKeepHistory(false);
    ASSERT_TRUE(spinUntil([&] { return planChanges == 1; }));
    EXPECT_EQ(keepChanges, 1);
    EXPECT_EQ(model.plan(), samplePlan(false));
}

TEST(UninstallModel, OnlyTheLatestAnswerApplies) {
    RecordedProblems problems;
    // Keep on, off, on: the answer for "off" comes last and is dropped.
    {
        FakeUninstall fake;
        UninstallModel model(fake.dependencies());
        ASSERT_TRUE(spinUntil([&] { return settled(model); }));
        // Holds the older request back while the newer one answers at once, which reverses the
        // order in which the answers arrive.
        fake.plan = [gate = fake.gate](bool keep) {
            if (!keep) gate.wait();
            return samplePlan(keep);
        };
        model.setKeepHistory(false);
        model.setKeepHistory(true);
        spinFor(std::chrono::milliseconds(100));
        fake.release();
        // A dropped answer gives no signal to wait for, so a fixed pause stands in for one.
        spinFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(model.keepHistory());
        EXPECT_EQ(model.plan(), samplePlan(true));
    }
    // A check or a plan that answers once a run has started changes nothing.
    {
        FakeUninstall fake;
        UninstallModel model(fake.dependencies());
        ASSERT_TRUE(spinUntil([&] { return settled(model); }));
        fake.holdChecks();
        // Applied by mistake, this late answer would turn the phase to Failed and write a problem,
        // and both are checked below.
        fake.plan = [gate = fake.gate](bool) -> UninstallPlan {
            gate.wait();
            throw std::runtime_error("late");
        };
        model.checkAgain();
        // The same choice again: its plan is rebuilt, and the one shown still holds.
        model.setKeepHistory(true);
        model.uninstall(false);
        EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Working{}));
        fake.release();
        spinFor(std::chrono::milliseconds(200));
        EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Working{}));
        // The run has been waiting for the stop future, so the late answers came in while the
        // model was Working but before run was called.
        fake.stopPromise.finish();
        ASSERT_TRUE(spinUntil([&] { return fake.ranWith.has_value(); }));
        EXPECT_EQ(fake.ranWith, samplePlan(true)) << "the run takes the plan shown when it started";
        // The result has to be added before finish(), since a finished promise takes no more
        // results.
        fake.runPromise.addResult(UninstallReport{});
        fake.runPromise.finish();
        ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<UninstallModel::Done>(model.phase()); }));
    }
    EXPECT_TRUE(problems.written().empty());
}

TEST(UninstallModel, ARunTakesThePlanOfTheChoiceAsShown) {
    // Keep turned on again while its plan is still being built: the plan at hand is the one that
    // lets the conversations go to the Trash, and no run may start from it.
    FakeUninstall fake;
    UninstallModel model(fake.dependencies());
    ASSERT_TRUE(spinUntil([&] { return settled(model); }));
    // Puts a plan with Keep off on show first, so that turning Keep on again leaves choice and
    // plan in disagreement.
    model.setKeepHistory(false);
    ASSERT_TRUE(spinUntil([&] { return !model.plan()->keepHistory; }));
    EXPECT_TRUE(model.planIsCurrent());
    fake.plan = [gate = fake.gate](bool keep) {
        if (keep) gate.wait();
        return samplePlan(keep);
    };
    model.setKeepHistory(true);
    // The choice changes at once and the plan later, so between the two the plan on show no longer
    // matches the switch.
    EXPECT_FALSE(model.planIsCurrent());
    // A refused run returns a future that is already finished, and the phase stays Plan. A caller
    // must look at the phase, not at the future, to learn whether anything ran.
    EXPECT_TRUE(model.uninstall(false).isFinished());
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Plan{}));
    // Still a single "blocks" after two turns of the switch: a new choice rebuilds the plan
    // without repeating the check.
    EXPECT_EQ(fake.seen(), std::vector<std::string>{"blocks"}) << "neither stop nor run";

    fake.release();
    ASSERT_TRUE(spinUntil([&] { return model.planIsCurrent(); }));
    const auto finished = model.uninstall(false);
    fake.stopPromise.finish();
    ASSERT_TRUE(spinUntil([&] { return fake.ranWith.has_value(); }));
    EXPECT_EQ(fake.ranWith, samplePlan(true)) << "the conversations are moved home, as the switch says";
    fake.runPromise.addResult(UninstallReport{});
    fake.runPromise.finish();
    ASSERT_TRUE(waitFor(finished));
}

TEST(UninstallModel, AChecksAnswerFromBeforeARunNeverApplies) {
    RecordedProblems problems;
    FakeUninstall fake;
    UninstallModel model(fake.dependencies());
    ASSERT_TRUE(spinUntil([&] { return settled(model); }));
    // The check is asked for before the run and held past its end, so its answer belongs to a
    // state the run has already replaced.
    fake.holdChecks();
    model.checkAgain();
    const auto finished = model.uninstall(false);
    fake.stopPromise.finish();
    ASSERT_TRUE(spinUntil([&] { return fake.ranWith.has_value(); }));
    // The switch is turned while the run goes on; the plan it asks for is dropped meanwhile.
    model.setKeepHistory(false);
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(model.plan()->keepHistory);
    // An early end returns the model to a state where the choice counts again, so it must fetch
    // the plan it ignored during the run.
    fake.runPromise.setException(std::make_exception_ptr(UninstallError::blocked({UninstallBlock::busy()})));
    fake.runPromise.finish();
    ASSERT_TRUE(waitFor(finished));
    // The freed check answers with an empty list. If it were applied, the Blocked phase set by the
    // run would give way to Plan.
    fake.release();
    ASSERT_TRUE(spinUntil([&] { return !model.plan()->keepHistory; }, std::chrono::seconds(2)))
        << "the plan follows the choice again";
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Blocked{{UninstallBlock::busy()}}))
        << "the check asked for before the run is not applied after it";
}

TEST(UninstallModel, ARunSuspendsTheLogAndStopsTheAppBeforeItStarts) {
    RecordedProblems problems;
    FakeUninstall fake;
    UninstallModel model(fake.dependencies());
    ASSERT_TRUE(spinUntil([&] { return settled(model); }));
    const auto finished = model.uninstall(false);
    EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Working{}));
    // The fake notes "stop (log live)" if the log is still active at this call, so plain "stop"
    // proves the order: log first, app second.
    ASSERT_TRUE(spinUntil([&] { return fake.seen().back() == "stop"; }));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(fake.seen().back(), "stop") << "nothing runs before the app has stopped";
    fake.stopPromise.finish();
    ASSERT_TRUE(spinUntil([&] { return fake.seen().back() == "run"; }));
    EXPECT_FALSE(finished.isFinished());
    UninstallReport report;
    // A failed step alone doesn't count as an early end. Without stoppedToKeepConversations the
    // run is Done, and the phase carries the failure in its report.
    report.failed = {{Step::cliLink, "permission denied"}};
    fake.runPromise.addResult(report);
    fake.runPromise.finish();
    ASSERT_TRUE(waitFor(finished));
    EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Done{report}));
    EXPECT_EQ(fake.seen(), (std::vector<std::string>{"blocks", "stop", "run", "uninstalled"}))
        << "no resume after a finished run, and the app told once";
    EXPECT_FALSE(Problems::log()) << "the problem log stays set aside";
    // Problems is shared by the whole process and the model leaves it suspended after a finished
    // run, so the test undoes that itself before reading what was written.
    Problems::resume();
    EXPECT_TRUE(problems.written().empty()) << "a finished run's failures reach no log";
}

TEST(UninstallModel, ARunThatEndsEarlyResumesTheAppAndTheLogFirst) {
    const auto blocked = UninstallError::blocked({UninstallBlock::busy()});
    const auto signOut = UninstallError::signOutFailed({SignOutFailure{ProfileID("codex-work"), "logout failed", {}}},
                                                       {ProfileID("claude-work")});
    // The flag makes this report end as Stopped instead of Done. Its two failures belong to the
    // same step and must each be recorded, so nothing is merged by step.
    UninstallReport stoppedReport;
    stoppedReport.stoppedToKeepConversations = true;
    stoppedReport.failed = {{Step::conversations, "disk full"}, {Step::conversations, "no space"}};
    struct Case {
        const char* name;
        // Gives the promise its result or exception and leaves finish() to the loop, so every case
        // ends in the same way.
        std::function<void(QPromise<UninstallReport>&)> end;
        UninstallModel::Phase phase;
        std::vector<std::string> recorded;
    };
    // Blocked and sign-out failures are shown in their own phases and recorded nowhere. Other
    // exceptions become Failed with their what() text, which is also recorded behind "uninstall:
    // ". A stopped run records a line for each failed step.
    const std::vector<Case> cases = {
        {"stopped to keep conversations", [&](auto& run) { run.addResult(stoppedReport); },
         UninstallModel::Stopped{stoppedReport},
         {"uninstall: move your conversations home: disk full", "uninstall: move your conversations home: no space"}},
        {"blocked", [&](auto& run) { run.setException(std::make_exception_ptr(blocked)); },
         UninstallModel::Blocked{{UninstallBlock::busy()}}, {}},
        {"sign-out failed", [&](auto& run) { run.setException(std::make_exception_ptr(signOut)); },
         UninstallModel::SignOutFailed{signOut.failures(), {ProfileID("claude-work")}}, {}},
        {"plan changed", [](auto& run) { run.setException(std::make_exception_ptr(UninstallError::planChanged())); },
         UninstallModel::Failed{UninstallError::planChanged().what()},
         {std::string("uninstall: ") + UninstallError::planChanged().what()}},
        {"not a Zumbrel home",
         [](auto& run) { run.setException(std::make_exception_ptr(UninstallError::notAZumbrelHome("/srv/x"))); },
         UninstallModel::Failed{UninstallError::notAZumbrelHome("/srv/x").what()},
         {std::string("uninstall: ") + UninstallError::notAZumbrelHome("/srv/x").what()}},
        {"another error",
         [](auto& run) { run.setException(std::make_exception_ptr(std::runtime_error("The lock timed out."))); },
         UninstallModel::Failed{"The lock timed out."}, {"uninstall: The lock timed out."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        // Made anew for each case, so the written lines belong to that case alone.
        RecordedProblems problems;
        FakeUninstall fake;
        UninstallModel model(fake.dependencies());
        ASSERT_TRUE(spinUntil([&] { return settled(model); }));
        const auto finished = model.uninstall(true);
        fake.stopPromise.finish();
        ASSERT_TRUE(spinUntil([&] { return fake.seen().back() == "run anyway"; }));
        c.end(fake.runPromise);
        fake.runPromise.finish();
        ASSERT_TRUE(waitFor(finished));
        EXPECT_EQ(model.phase(), c.phase);
        // "resume" follows the run, and "uninstalled" is absent: the app is told it is gone only
        // when a run gets to Done.
        EXPECT_EQ(fake.seen(), (std::vector<std::string>{"blocks", "stop", "run anyway", "resume"}));
        EXPECT_TRUE(Problems::log()) << "problem recording runs again";
        EXPECT_EQ(problems.written(), c.recorded);
    }
}

TEST(UninstallModel, WithoutAPlanARunDoesNothingAndAnEqualPhaseRecordsNothingTwice) {
    RecordedProblems problems;
    FakeUninstall fake;
    fake.blocks = []() -> std::vector<UninstallBlock> { throw std::runtime_error("unreadable"); };
    UninstallModel model(fake.dependencies());
    ASSERT_TRUE(spinUntil([&] { return settled(model); }));
    // Counts from after the first failure, so an equal second failure has to leave it at 0.
    int phaseChanges = 0;
    QObject::connect(&model, &UninstallModel::phaseChanged, [&] { ++phaseChanges; });
    // With no plan the call returns finished at once and leaves the Failed phase and its message
    // alone.
    EXPECT_TRUE(model.uninstall(false).isFinished());
    EXPECT_EQ(model.phase(), UninstallModel::Phase(UninstallModel::Failed{"unreadable"}));
    model.checkAgain();
    // The two calls are the constructor's check and this one. The call is noted before the check
    // throws, so the pause that follows lets its answer reach the model.
    ASSERT_TRUE(spinUntil([&] { return fake.seen().size() == 2; }));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(phaseChanges, 0);
    EXPECT_EQ(fake.seen(), (std::vector<std::string>{"blocks", "blocks"})) << "neither stop nor run";
    EXPECT_EQ(problems.written(), std::vector<std::string>{"uninstall: unreadable"});
}

}  // namespace
}  // namespace zumbrel
