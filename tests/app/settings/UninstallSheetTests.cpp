/*
 * Checks the uninstall sheet against fake scenes: the texts it builds from blocks and reports, the
 * pills each phase offers, and what clicks, keys, closing and quitting do. A scene supplies the
 * blocks, the plan and the run, and logs the calls made to it. The model built from the scene
 * moves through phases, and the sheet shows the current one and reports its closes through a
 * callback. The model has to outlive its sheet, and answers from the model arrive while the event
 * loop spins, so the tests spin before they look. Two tests at the end work on real preference
 * folders inside a temporary directory.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/model/Problems.hpp"
#include "app/model/UninstallModel.hpp"
#include "app/settings/UninstallSheet.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/UninstallScene.hpp"
#include "support/SystemText.hpp"
#include "support/TempDir.hpp"
#include "core/uninstall/LiveSystemCleanup.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::runningSession;
using testing::spinFor;
using testing::spinUntil;
using testing::UninstallScene;
using Step = UninstallReport::Step;

// Expected texts are shortened against this path: /home/me/src/app reads ~/src/app, while /srv/app
// stays in full.
const fs::path home = "/home/me";

// The texts of the view's labels, top to bottom.
QStringList texts(const QWidget* view) {
    // A snapshot taken at the moment of the call, so it has to be read again after each change.
    // text() gives the string as it was set, not as it is drawn, so markup such as <b> compares
    // letter for letter.
    QStringList shown;
    for (const QLabel* label : view->findChildren<QLabel*>()) shown.append(label->text());
    return shown;
}

// A sheet over a scene's model, counting its closes.
struct Sheet {
    // With runs true the model has already been through its run, so the sheet opens on the result;
    // with false it opens on the plan, the blocks or the failed check.
    explicit Sheet(const UninstallScene& scene, bool runs = false) : model(scene.model(runs)) {
        // The sheet keeps a reference to the model, and the callback keeps this. Sheet can't be
        // copied because of its unique_ptrs and gets no implicit move because it declares a
        // destructor, so neither is left pointing at an old object.
        view = std::make_unique<UninstallSheet>(*model, [this] { ++closes; }, home);
        // Qt takes a change of modality into account only when a window is shown, so this has to
        // come before show().
        view->setWindowModality(Qt::NonModal);
        view->show();
    }
    // Resetting by hand drops the view before the model it refers to, and puts both before
    // Problems::resume(). Left to the implicit destruction of members, they would go only after
    // it.
    ~Sheet() {
        view.reset();
        // A run left working ends with the model.
        model.reset();
        Problems::resume();
    }

    QStringList shown() const { return texts(view->view()); }
    // Sent straight to the sheet, whichever widget has the focus. sendEvent returns after the
    // event has been handled, so the effect can be checked on the next line.
    void press(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // A new event starts out accepted, so finding it not accepted shows that the sheet refused it.
    // Closing is therefore seen only in the closes count.
    void closeButton() {
        QCloseEvent event;
        QCoreApplication::sendEvent(view.get(), &event);
        EXPECT_FALSE(event.isAccepted()) << "the sheet goes when its owner drops it";
    }

    std::unique_ptr<UninstallModel> model;
    std::unique_ptr<UninstallSheet> view;
    // Tests set this back to 0 between two ways of closing, so each check counts just its own.
    int closes = 0;
};

// A run in which nothing failed: no failed step, no kept file, no account still signed in. The
// number of accounts signed out is not in the report; the sheet's texts get it separately.
UninstallReport finishedReport() {
    UninstallReport report;
    report.done = {Step::signOut, Step::conversations, Step::loginItem, Step::home, Step::preferences, Step::app};
    report.movedConversations = 3;
    return report;
}

TEST(UninstallSheet, BlockLinesAndLeftovers) {
    // Name and pid are fixed, so the expected lines differ only by folder and by the leftover
    // note.
    const auto session = [](const std::string& folder, bool leftover) {
        return runningSession("claude-work", folder, 4242, leftover);
    };
    struct Case {
        const char* name;
        UninstallBlock block;
        std::vector<std::string> lines;
    };
    // One line comes out for each session or login, in the order given, and one for a busy block.
    // /home/meg/x begins with the same characters as /home/me, so a plain text prefix would
    // wrongly turn it into a ~ path; the match has to end at a folder boundary.
    const std::vector<Case> cases = {
        {"a session under home", UninstallBlock::sessionsRunning({session("/home/me/src/app", false)}),
         {"claude-work (pid 4242) in ~/src/app"}},
        {"a leftover elsewhere", UninstallBlock::sessionsRunning({session("/srv/app", true)}),
         {"claude-work (pid 4242) in /srv/app · no terminal: left over from a closed window"}},
        {"a neighbour of home is not under it", UninstallBlock::sessionsRunning({session("/home/meg/x", false)}),
         {"claude-work (pid 4242) in /home/meg/x"}},
        {"logins", UninstallBlock::loginsRunning({ProfileID("claude-new"), ProfileID("codex-new")}),
         {"claude-new", "codex-new"}},
        {"busy", UninstallBlock::busy(), {"An account is being added, logged in, removed or launched."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        const auto lines = UninstallSheet::lines(c.block, home);
        ASSERT_EQ(lines.size(), c.lines.size());
        EXPECT_EQ(lines, c.lines);
    }
    // A folder's name is outside text: no escape sequence reaches the view.
    const auto cleaned = UninstallSheet::lines(UninstallBlock::sessionsRunning({session("/home/me/\x1b[31mred", false)}), home);
    // The escape byte has to go and the start of the line has to stay. What remains of "[31mred"
    // is left open here.
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned[0].find('\x1b'), std::string::npos) << cleaned[0];
    EXPECT_TRUE(cleaned[0].starts_with("claude-work (pid 4242) in ~/")) << cleaned[0];

    // Builds one session per flag: {false, true, false} gives three sessions of which only the
    // middle one is a leftover.
    const auto running = [&](std::vector<bool> leftovers) {
        std::vector<RunningSession> sessions;
        for (const bool leftover : leftovers) sessions.push_back(session("/home/me", leftover));
        return UninstallBlock::sessionsRunning(sessions);
    };
    // No blocks, blocks that carry no sessions, and sessions that all still have their terminal
    // count as no leftovers. A single leftover is enough, wherever it stands among the blocks.
    EXPECT_FALSE(UninstallSheet::hasLeftovers({}));
    EXPECT_FALSE(UninstallSheet::hasLeftovers({UninstallBlock::loginsRunning({ProfileID("x")}), UninstallBlock::busy()}));
    EXPECT_FALSE(UninstallSheet::hasLeftovers({running({false, false})}));
    EXPECT_TRUE(UninstallSheet::hasLeftovers({UninstallBlock::busy(), running({false, true, false})}));
}

TEST(UninstallSheet, DoneDetailKeptLineAndKeychainNote) {
    struct Case {
        int signedOutCount;
        int stillSignedIn;
        bool conversations;
        int moved;
        const char* detail;
    };
    // The account count is those signed out less those still signed in: 3 and 1 give "2 accounts".
    // The conversation part depends on the step being done, not on the number, so 5 moved without
    // the step shows nothing. 1 takes the singular, 0 the plural.
    for (const Case& c : std::vector<Case>{{1, 0, true, 1, "1 account signed out · 1 conversation moved home"},
                                           {0, 0, true, 0, "0 accounts signed out · 0 conversations moved home"},
                                           {3, 1, false, 5, "2 accounts signed out"},
                                           {2, 1, true, 12, "1 account signed out · 12 conversations moved home"}}) {
        SCOPED_TRACE(::testing::Message() << c.detail);
        UninstallReport report;
        if (c.conversations) report.done = {Step::conversations};
        report.movedConversations = c.moved;
        // Each entry takes one off the count, so the number of entries matters here and their
        // contents don't.
        for (int i = 0; i < c.stillSignedIn; ++i) report.stillSignedIn.push_back({ProfileID("codex-work"), "no", {}});
        EXPECT_EQ(UninstallSheet::doneDetail(report, c.signedOutCount).toStdString(), c.detail);
    }

    // Files left in the hub are where the home is: still in place, or in the Trash with it.
    struct Kept {
        std::vector<std::string> files;
        bool homeMoved;
        // Empty when no file was kept, as there is nothing to tell then.
        std::optional<std::string> line;
    };
    // Two things pick the wording: one file or several, and whether the home was moved. Each
    // pairing has its own full sentence, because the verbs and pronouns change along with the
    // number.
    const std::vector<Kept> kept = {
        {{}, true, std::nullopt},
        {{"claude/projects/a.jsonl"}, false,
         "1 conversation file wasn't moved home: one of the same name is already there, so it stays in "
         "~/.zumbrel/history."},
        {{"claude/projects/a.jsonl", "codex/sessions/b.jsonl"}, false,
         "2 conversation files weren't moved home: files of the same names are already there, so they stay in "
         "~/.zumbrel/history."},
        {{"claude/projects/a.jsonl"}, true,
         "1 conversation file wasn't moved home: one of the same name is already there, so it is in the Trash with "
         "~/.zumbrel, in its history folder."},
        {{"claude/projects/a.jsonl", "codex/sessions/b.jsonl"}, true,
         "2 conversation files weren't moved home: files of the same names are already there, so they are in the "
         "Trash with ~/.zumbrel, in its history folder."},
    };
    for (const Kept& c : kept) {
        UninstallReport report;
        report.keptConversations = c.files;
        report.done = {Step::signOut, Step::conversations};
        // Whether the home went is told by Step::home among the done steps. In the other case the
        // step is listed as failed, so the files are still in place.
        if (c.homeMoved) report.done.push_back(Step::home);
        else report.failed = {{Step::home, "busy"}};
        const auto line = UninstallSheet::keptLine(report, QStringLiteral("~/.zumbrel"));
        // Turned into an optional std::string first, so that "no line" and "an empty line" stay
        // different in the comparison.
        EXPECT_EQ(line ? std::optional<std::string>(line->toStdString()) : std::nullopt, c.line)
            << c.files.size() << (c.homeMoved ? " moved" : " in place");
    }

    // The third field names a keychain item. Without one there is nothing to delete by hand and so
    // no note; with two failures the note names only the item of the one that has it.
    EXPECT_FALSE(UninstallSheet::keychainNote({{ProfileID("codex-work"), "failed", std::nullopt}}));
    EXPECT_EQ(UninstallSheet::keychainNote({{ProfileID("codex-work"), "failed", std::nullopt},
                                            {ProfileID("claude-work"), "failed", std::string("Claude-credentials")}})
                  ->toStdString(),
              "If you continue, delete \"Claude-credentials\" in Keychain Access afterwards.");
}

TEST(UninstallSheet, PlanViewAndItsWorkingState) {
    UninstallScene scene;
    scene.run = nullptr;  // the run never ends
    Sheet sheet(scene);
    EXPECT_EQ(sheet.view->windowTitle(), "Uninstall Zumbrel");
    EXPECT_EQ(sheet.view->width(), 420);
    const QStringList plan = sheet.shown();
    // contains() compares whole labels, not parts of them. "1" and "4" are therefore labels of
    // their own, the numbers beside the steps, and can't be matched by a digit inside another
    // text.
    for (const char* expected : {"Uninstall Zumbrel?", "1", "Sign out claude-work, codex-work", "4",
                                 "Move ~/.zumbrel to the Trash, clear preferences", "Keep my conversations",
                                 "Never touched: your ~/.claude and ~/.codex settings and skills, your plain claude, "
                                 "codex and agy logins, your shell profile."})
        EXPECT_TRUE(plan.contains(QString::fromUtf8(expected))) << expected;
    // The wording differs by platform, so the expected text is picked for the system the tests run
    // on.
    EXPECT_TRUE(plan.contains(QString::fromStdString(
        testing::onThisSystem("Removes everything Zumbrel added to this Mac. Your own Claude, Codex and Antigravity "
                              "setup stays as it is.",
                              "Removes everything Zumbrel added to this computer. Your own Claude, Codex and "
                              "Antigravity setup stays as it is."))));
    ASSERT_TRUE(sheet.view->button("Uninstall"));

    // Return does nothing, even from the Uninstall pill itself: only a click (or Space on the
    // pill the user moved to) uninstalls.
    PlainButton* uninstall = sheet.view->button("Uninstall");
    uninstall->setFocus();
    // Qt tells the main Return key from the keypad's Enter, so both have to be tried.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(uninstall, &press);
    }
    EXPECT_EQ(sheet.closes, 0);
    EXPECT_TRUE(std::holds_alternative<UninstallModel::Plan>(sheet.model->phase())) << "nothing ran";

    // The phase changes within the click itself, so Working can be asserted without spinning. As
    // the run never ends, the sheet stays in that state for the rest of the test.
    sheet.view->button("Uninstall")->click();
    ASSERT_TRUE(std::holds_alternative<UninstallModel::Working>(sheet.model->phase()));
    const QStringList working = sheet.shown();
    EXPECT_TRUE(working.contains("Signing accounts out, then cleaning up…"));
    // button() finds a pill by its present text and gives null when there is none, so a changed
    // caption makes the old lookup fail.
    EXPECT_FALSE(sheet.view->button("Uninstall")) << "the pill now reads Uninstalling…";
    for (const char* pill : {"Cancel", "Uninstalling…"}) {
        ASSERT_TRUE(sheet.view->button(pill)) << pill;
        EXPECT_FALSE(sheet.view->button(pill)->isEnabled()) << pill;
    }
    auto* keep = sheet.view->view()->findChild<SettingsSwitch*>();
    ASSERT_TRUE(keep);
    // Asks whether the switch would be enabled if the view were. A false answer means that the
    // switch, or a widget between it and the view, was itself disabled.
    EXPECT_FALSE(keep->isEnabledTo(sheet.view->view()));
    // The effect sits on the switch's parent, so the switch is dimmed together with whatever
    // shares that row.
    auto* dimmed = qobject_cast<QGraphicsOpacityEffect*>(keep->parentWidget()->graphicsEffect());
    ASSERT_TRUE(dimmed);
    EXPECT_DOUBLE_EQ(dimmed->opacity(), 0.4);

    // Nothing in the sheet works while the run does: no key, no close button.
    sheet.press(Qt::Key_Escape);
    sheet.closeButton();
    sheet.press(Qt::Key_Return);
    EXPECT_EQ(sheet.closes, 0);
}

TEST(UninstallSheet, UntilTheFirstPlanTheSheetSaysItIsCheckingAndCannotUninstall) {
    UninstallScene scene;
    // Built from the bare dependencies rather than by scene.model(), because the sheet has to be
    // seen before the first answer. Nothing up to the spin below may run the event loop, or the
    // plan could arrive early.
    auto model = std::make_unique<UninstallModel>(scene.dependencies());
    UninstallSheet view(*model, [] {}, home);
    // The sheet's first frame: the check hasn't answered yet.
    EXPECT_FALSE(model->plan());
    EXPECT_TRUE(texts(view.view()).contains("Checking…"));
    EXPECT_FALSE(texts(view.view()).contains("1")) << "no step listed";
    ASSERT_TRUE(view.button("Uninstall"));
    EXPECT_FALSE(view.button("Uninstall")->isEnabled());
    // Clicking a disabled button does nothing, so the phase must still be Plan afterwards.
    view.button("Uninstall")->click();
    EXPECT_TRUE(std::holds_alternative<UninstallModel::Plan>(model->phase()));
    EXPECT_TRUE(view.button("Cancel")->isEnabled()) << "backing out needs no plan";

    // Spinning lets the answer in. The sheet then follows the model by itself: no call here asks
    // it to update.
    ASSERT_TRUE(spinUntil([&] { return model->plan().has_value(); }));
    EXPECT_FALSE(texts(view.view()).contains("Checking…"));
    EXPECT_TRUE(texts(view.view()).contains("1"));
    EXPECT_TRUE(view.button("Uninstall")->isEnabled());
    EXPECT_EQ(scene.calls->seen(), std::vector<std::string>{"blocks"}) << "no stop, no run";
}

TEST(UninstallSheet, UninstallRunsOnlyThePlanOfTheSwitchAsShown) {
    // A shared_future can be copied, which a lambda stored in a std::function needs; a plain
    // future or promise can only be moved.
    std::promise<void> opened;
    const std::shared_future<void> gate = opened.get_future().share();
    // Atomic because the plan is built away from the thread that runs this test, and shared so
    // that the scene's lambda and the test see the same flag.
    auto holdKeep = std::make_shared<std::atomic<bool>>(false);
    UninstallScene scene;
    scene.run = nullptr;  // the run never ends
    // Blocks only for a plan with keep on, and only once the hold is set, so the first plan and
    // the one for off come through at once. The wait is ended by this test's own thread, so the
    // plan must not be built on it.
    scene.plan = [gate, holdKeep](bool keep) {
        if (keep && *holdKeep) gate.wait();
        return testing::samplePlan(keep);
    };
    Sheet sheet(scene);
    const auto keepSwitch = [&] { return sheet.view->view()->findChild<SettingsSwitch*>(); };
    const QString trashLine = QStringLiteral("Not move your conversations: they go to the Trash with ~/.zumbrel");

    // Off: its plan comes at once and may run.
    keepSwitch()->flip();
    ASSERT_TRUE(spinUntil([&] { return sheet.shown().contains(trashLine); }));
    EXPECT_TRUE(sheet.view->button("Uninstall")->isEnabled());

    // On again while its plan is being built: the card still lists the plan for off.
    *holdKeep = true;
    keepSwitch()->flip();
    EXPECT_TRUE(keepSwitch()->isOn());
    EXPECT_TRUE(sheet.shown().contains(trashLine));
    EXPECT_FALSE(sheet.view->button("Uninstall")->isEnabled());
    sheet.view->button("Uninstall")->click();
    // Time for a run started by mistake to show up in the log; a check made at once could miss it.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(std::holds_alternative<UninstallModel::Plan>(sheet.model->phase()));
    EXPECT_EQ(scene.calls->seen(), std::vector<std::string>{"blocks"}) << "no stop, no run";

    // Lets the held plan finish. From here the list and the switch agree again, and only then does
    // the pill come back to life.
    opened.set_value();
    ASSERT_TRUE(spinUntil([&] { return sheet.view->button("Uninstall")->isEnabled(); }));
    EXPECT_FALSE(sheet.shown().contains(trashLine));
    EXPECT_TRUE(sheet.shown().contains("Move 3 conversations into ~/.claude and ~/.codex"));
    sheet.view->button("Uninstall")->click();
    // ranWith stays empty until a run has started, and then holds the plan that the run was given.
    ASSERT_TRUE(spinUntil([&] { return scene.ranWith->has_value(); }));
    EXPECT_TRUE((*scene.ranWith)->keepHistory) << "the conversations are moved home, as the switch says";
}

TEST(UninstallSheet, EachPhaseShowsItsViewAndAnswersItsKeys) {
    struct Case {
        const char* name;
        // A copy, taken when the table is built, so a scene has to be fully set up before that
        // point.
        UninstallScene scene;
        bool runs;
        // Each has to be the whole text of some label; a case need not list every label. The
        // pills, by contrast, are counted too, so that list has to be complete.
        std::vector<const char*> texts;
        std::vector<const char*> pills;
        // Escape presses Cancel or Close; the window's close button does.
        bool escapeCloses, closeButtonCloses;
        // Return presses Quit Zumbrel; otherwise it does nothing at all, whichever pill has the
        // focus: no run, no check, no close.
        bool returnQuits;
    };
    UninstallScene plan;
    UninstallScene blocked;
    blocked.blocks = {UninstallBlock::busy()};
    UninstallScene leftovers;
    // Pid 7 still has its terminal and pid 8 doesn't. The one leftover is enough to bring up End
    // Leftovers beside the usual pills.
    leftovers.blocks = {UninstallBlock::sessionsRunning({runningSession("claude-work", "/home/me/a", 7, false),
                                                         runningSession("codex-work", "/home/me/b", 8, true)})};
    UninstallScene signOut;
    signOut.run = []() -> UninstallReport {
        // The first list holds the accounts that failed with their messages, the second those
        // already signed out. With the second empty, as in the next scene, the sentence "Signed
        // out …" drops out. The message with tags has to reach its label unchanged.
        throw UninstallError::signOutFailed({{ProfileID("codex-work"), "codex: offline", std::nullopt},
                                             {ProfileID("codex-home"), "codex: <b>denied</b>", std::nullopt}},
                                            {ProfileID("claude-work")});
    };
    UninstallScene signOutNone = signOut;
    signOutNone.run = []() -> UninstallReport {
        throw UninstallError::signOutFailed({{ProfileID("codex-work"), "codex: offline", std::nullopt}}, {});
    };
    UninstallScene stopped;
    // Unlike a failed sign-out, this ends with a returned report rather than an exception; the
    // flag is what makes the sheet say "stopped".
    stopped.run = [] {
        UninstallReport report;
        report.failed = {{Step::conversations, "disk full"}};
        report.stoppedToKeepConversations = true;
        return report;
    };
    // The home that ZUMBREL_HOME names, outside the user's home.
    UninstallScene stoppedElsewhere = stopped;
    stoppedElsewhere.shownHome = "/srv/zumbrel";
    UninstallScene done;
    done.run = finishedReport;
    UninstallScene mostly;
    // The done steps shape the whole view. Without conversations the detail ends after the
    // accounts, although 3 is still recorded as moved; without the app only ~/.zumbrel is said to
    // be in the Trash; with home done, the two kept files are said to be there too.
    mostly.run = [] {
        UninstallReport report = finishedReport();
        report.done = {Step::signOut, Step::home};
        report.failed = {{Step::cliLink, "permission denied"}};
        report.keptConversations = {"claude/projects/x.jsonl", "claude/projects/y.jsonl"};
        return report;
    };
    UninstallScene failed;
    // The check itself fails, so the sheet is in its failed state before any run, and the case
    // needs none.
    failed.blocksFailure = "Timed out waiting for lock";

    const std::vector<Case> cases = {
        {"plan", plan, false,
         {"Uninstall Zumbrel?", "Sign out claude-work, codex-work", "Keep my conversations"},
         {"Cancel", "Uninstall"}, true, true, false},
        {"blocked, busy only", blocked, false,
         {"Uninstall Zumbrel?", "Let the other change finish first",
          "An account is being added, logged in, removed or launched.",
          "Signing an account out under a running session would break it. Nothing has changed."},
         {"Cancel", "Check Again", "Uninstall"}, true, true, false},
        {"blocked with a leftover", leftovers, false,
         {"Quit these sessions first", "claude-work (pid 7) in ~/a",
          "codex-work (pid 8) in ~/b · no terminal: left over from a closed window"},
         {"Cancel", "Check Again", "Uninstall", "End Leftovers"}, true, true, false},
        {"sign-out failed", signOut, true,
         {"Couldn't sign out codex-work, codex-home",
          "Signed out claude-work. Nothing else was changed. Fix it and try again, or continue without it.",
          "codex: offline", "codex: <b>denied</b>"},
         {"Cancel", "Try Again", "Continue Anyway"}, true, true, false},
        {"sign-out failed, none signed out", signOutNone, true,
         {"Couldn't sign out codex-work", "Nothing else was changed. Fix it and try again, or continue without it."},
         {"Cancel", "Try Again", "Continue Anyway"}, true, true, false},
        {"stopped", stopped, true,
         {"Uninstall stopped to keep your conversations",
          "Zumbrel and ~/.zumbrel are still here. Accounts already signed out stay signed out."},
         {"Close", "Try Again"}, true, true, false},
        {"stopped, the home elsewhere", stoppedElsewhere, true,
         {"Zumbrel and /srv/zumbrel are still here. Accounts already signed out stay signed out.",
          "Stopped before removing anything else, so your conversations are still in /srv/zumbrel/history. Fix what "
          "stopped them, then run uninstall again to move the rest of your conversations and finish."},
         {"Close", "Try Again"}, true, true, false},
        {"done", done, true,
         {"Zumbrel is uninstalled", "2 accounts signed out · 3 conversations moved home", "Left for you",
          "~/.zumbrel and Zumbrel.app are in the Trash until you empty it."},
         {"Quit Zumbrel"}, false, false, true},
        {"mostly done", mostly, true,
         {"Zumbrel is mostly uninstalled", "2 accounts signed out",
          "2 conversation files weren't moved home: files of the same names are already there, so they are in the "
          "Trash with ~/.zumbrel, in its history folder.",
          "~/.zumbrel is in the Trash until you empty it."},
         {"Quit Zumbrel"}, false, false, true},
        {"failed", failed, false,
         {"Couldn't uninstall", "Nothing more was changed. Run it again to finish.", "Timed out waiting for lock"},
         {"Close"}, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        Sheet sheet(c.scene, c.runs);
        const QStringList shown = sheet.shown();
        for (const char* text : c.texts) EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
        // No report here found a PATH line of the user's, so none is mentioned.
        EXPECT_FALSE(shown.join('\n').contains(QStringLiteral("PATH line")));
        const auto pills = sheet.view->view()->findChildren<PlainButton*>();
        EXPECT_EQ(pills.size(), static_cast<qsizetype>(c.pills.size()));
        for (const char* pill : c.pills) EXPECT_TRUE(sheet.view->button(QString::fromUtf8(pill))) << pill;
        // Chosen by the start of the case's name, so renaming a blocked case would drop this check
        // without a sound. The plain plan also has an Uninstall pill, but that one works.
        if (sheet.view->button("Uninstall") && std::string(c.name).starts_with("blocked")) {
            EXPECT_FALSE(sheet.view->button("Uninstall")->isEnabled()) << "the blocked view's Uninstall never works";
        }
        // The sheet has to be exactly as tall as its content needs at its width of 420, in every
        // phase listed.
        EXPECT_EQ(sheet.view->height(), sheet.view->heightForWidth(420));

        int exits = 0;
        // Stands in for leaving the process, so that pressing Quit Zumbrel doesn't end the test
        // program.
        sheet.view->setExit([&](int status) {
            EXPECT_EQ(status, 0);
            ++exits;
        });
        // Phase and log are noted before the first key and compared with themselves at the end, so
        // calls made while the scene was being set up don't matter.
        const auto phase = sheet.model->phase();
        const auto calls = c.scene.calls->seen();
        sheet.press(Qt::Key_Escape);
        EXPECT_EQ(sheet.closes, c.escapeCloses ? 1 : 0) << "Escape";
        sheet.closes = 0;
        sheet.closeButton();
        EXPECT_EQ(sheet.closes, c.closeButtonCloses ? 1 : 0) << "the close button";
        sheet.closes = 0;

        // Return and Enter, to the sheet and to each pill given the focus.
        QList<QWidget*> targets{sheet.view.get()};
        // The sheet itself plus each pill. For "done" that makes 2 targets and, with two keys
        // each, 4 presses, so 4 exits and 4 closes are expected; for "plan" it makes 3 targets and
        // 6 presses, with none of either.
        for (PlainButton* pill : pills) targets.append(pill);
        int presses = 0;
        for (QWidget* target : targets) {
            target->setFocus();
            for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &press);
                ++presses;
            }
        }
        // The exit comes in a later turn of the event loop than the key press, so it has to be let
        // through before counting. It also gives an unwanted run or check time to appear.
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(exits, c.returnQuits ? presses : 0) << "Return";
        // Quitting closes the sheet first.
        EXPECT_EQ(sheet.closes, c.returnQuits ? presses : 0) << "Return";
        EXPECT_EQ(sheet.model->phase(), phase) << "Return ran nothing";
        EXPECT_EQ(c.scene.calls->seen(), calls) << "Return started no run and no check";
    }
}

TEST(UninstallSheet, EndLeftoversEndsThemThenChecksAgain) {
    UninstallScene scene;
    scene.blocks = {UninstallBlock::sessionsRunning({runningSession("codex-work", "/home/me/b", 8, true)})};
    Sheet sheet(scene);
    ASSERT_TRUE(sheet.view->button("End Leftovers"));
    // Building the sheet has already logged a check, which would otherwise count towards the two
    // calls awaited below.
    scene.calls->clear();
    sheet.view->button("End Leftovers")->click();
    ASSERT_TRUE(spinUntil([&] { return scene.calls->seen().size() >= 2; }));
    EXPECT_EQ(scene.calls->seen(), (std::vector<std::string>{"end leftovers", "blocks"}));

    // Continue Anyway and Try Again run with and without leave to go past failed sign-outs.
    UninstallScene failing;
    // Fails on each run, so the sheet returns to the same view with the same pills and both can be
    // tried in turn.
    failing.run = []() -> UninstallReport { throw UninstallError::signOutFailed({{ProfileID("a"), "no", {}}}, {}); };
    Sheet failed(failing, true);
    failing.calls->clear();
    failed.view->button("Continue Anyway")->click();
    // "resume" is the last call of a run. Waiting for it keeps the second click from landing while
    // the first run still works, when the pill isn't there to press.
    ASSERT_TRUE(spinUntil([&] { const auto seen = failing.calls->seen();
        return !seen.empty() && seen.back() == "resume"; }));
    failed.view->button("Try Again")->click();
    // Each run logs three calls, so two runs make six. "resume" follows the run even though it
    // threw, so whatever was stopped starts again after a failure.
    ASSERT_TRUE(spinUntil([&] { return failing.calls->seen().size() >= 6; }));
    EXPECT_EQ(failing.calls->seen(),
              (std::vector<std::string>{"stop", "run anyway", "resume", "stop", "run", "resume"}));
}

TEST(UninstallSheet, QuitClearsThePreferencesThenExits) {
    for (const bool customConfig : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (customConfig ? "XDG_CONFIG_HOME set" : "the default folder"));
        testing::TempDir dir;
        const fs::path realHome = dir / "home";
        // Set before the locations are worked out, because the preferences folder follows
        // XDG_CONFIG_HOME, and kept until the end of the pass, so the removal sees the same value.
        testing::EnvVar config("XDG_CONFIG_HOME",
                               customConfig ? std::optional<std::string>((dir / "elsewhere").string()) : std::nullopt);
        const fs::path preferences = LiveSystemCleanup::Locations::ofProcess(realHome).preferencesFolder();
        if (customConfig) {
            EXPECT_TRUE(preferences.string().starts_with((dir / "elsewhere").string()));
        }
        fs::create_directories(preferences);
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // quitting starts. It also makes the folder non-empty, so removing it takes more than a
        // plain rmdir.
        std::ofstream(preferences / "settings.json") << "{}";

        std::vector<std::string> seen;
        // The exit callback looks at the folder at the very moment it is called. A bare "exit 0"
        // therefore proves the order: the preferences went first, the exit came after.
        UninstallSheet::quitAfterUninstall([&] { seen.push_back("close"); }, realHome, [&](int status) {
            seen.push_back("exit " + std::to_string(status) + (fs::exists(preferences) ? " (preferences left)" : ""));
        });
        EXPECT_EQ(seen, std::vector<std::string>{"close"}) << "the rest waits for the next turn";
        // The callbacks refer to locals of this pass, so the exit has to have come before the pass
        // ends.
        ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
        EXPECT_EQ(seen.back(), "exit 0");
    }

}

// Quitting the app while the sheet is open closes it as its own way out would, never while a run
// works: the run is waited for (the quit stays held back meanwhile), and when it has uninstalled,
// the preferences go as with Quit Zumbrel.
TEST(UninstallSheet, AQuitClosesTheSheetOnceNoRunWorks) {
    struct Case {
        std::string name;
        // How the run started before the quit ends; none: no run.
        std::function<UninstallReport()> run;
        bool preferencesGo;
    };
    // An empty function means that no run is started. Of the two runs, both return normally; only
    // the one that really uninstalled may take the preferences along.
    const std::vector<Case> cases = {
        {"the plan shown", {}, false},
        {"a run that stops to keep the conversations",
         [] {
             UninstallReport report;
             report.stoppedToKeepConversations = true;
             return report;
         },
         false},
        {"a run that uninstalls", finishedReport, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        testing::EnvVar config("XDG_CONFIG_HOME", (dir / "config").string());
        const fs::path preferences = LiveSystemCleanup::Locations::ofProcess(dir / "home").preferencesFolder();
        fs::create_directories(preferences);
        UninstallScene scene;
        // Shared with the run, which waits for it on another thread. The test decides when the run
        // ends, and so can quit while it is surely still working.
        const auto released = std::make_shared<std::atomic<bool>>(false);
        if (c.run)
            scene.run = [released, run = c.run] {
                while (!released->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return run();
            };
        // Made after scene.run is set, so that the model gets the held run.
        const auto model = scene.model();
        int closes = 0;
        UninstallSheet view(*model, [&] { ++closes; }, dir / "home");
        view.setWindowModality(Qt::NonModal);
        view.show();
        if (c.run) {
            view.button("Uninstall")->click();
            ASSERT_TRUE(std::holds_alternative<UninstallModel::Working>(model->phase()));
        }

        // Sent to the application as the system would send it. The event starts out accepted, so a
        // false answer shows that something held the quit back.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        EXPECT_FALSE(quit.isAccepted()) << "held back until the sheet has gone";
        if (c.run) {
            spinFor(std::chrono::milliseconds(100));
            EXPECT_EQ(closes, 0) << "a run is not left halfway";
            EXPECT_TRUE(view.isVisible());
            // Only now may the run return its report; the sheet closes after that without a
            // further quit being sent.
            released->store(true);
        }
        // Exactly one close: neither the quit nor the end of the run may report it a second time.
        ASSERT_TRUE(spinUntil([&] { return closes == 1; }));
        EXPECT_FALSE(view.isVisible());
        // Removal may come a little after the close, so it is awaited. That nothing is removed can
        // only be shown by giving it time to happen, hence the fixed 50 ms in the other branch.
        if (c.preferencesGo) {
            EXPECT_TRUE(spinUntil([&] { return !fs::exists(preferences); }));
        } else {
            spinFor(std::chrono::milliseconds(50));
            EXPECT_TRUE(fs::exists(preferences));
        }
        // This test builds its model and sheet without the Sheet helper, whose destructor would
        // otherwise make this call.
        Problems::resume();
    }
}

TEST(UninstallSheet, QuitExitsEvenWhenThePreferencesStay) {
    // Permission bits don't hold the superuser back, so the removal would succeed and there would
    // be no failure to test.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser removes what the test locks";
    testing::TempDir dir;
    const fs::path realHome = dir / "home";
    testing::EnvVar config("XDG_CONFIG_HOME", (dir / "config").string());
    const fs::path preferences = LiveSystemCleanup::Locations::ofProcess(realHome).preferencesFolder();
    fs::create_directories(preferences / "inner");
    // Without write permission on the folder its entry "inner" can't be removed, and so the folder
    // can't go either. It can still be read and entered, so the failure comes from the removal and
    // not from looking inside.
    fs::permissions(preferences, fs::perms::owner_read | fs::perms::owner_exec);
    std::optional<int> status;
    // No close callback is given, which has to be allowed. The exit status stays 0 although the
    // preferences could not be cleared.
    UninstallSheet::quitAfterUninstall({}, realHome, [&](int code) { status = code; });
    ASSERT_TRUE(spinUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 0);
    // Gives write permission back, since the folder could not be deleted along with the temporary
    // directory otherwise.
    fs::permissions(preferences, fs::perms::owner_all);
}

}  // namespace
}  // namespace zumbrel
