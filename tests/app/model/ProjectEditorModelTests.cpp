/*
 * Exercises ProjectEditorModel, the model that edits one registered project's name, per-tool rules
 * and pins, against a real configuration file. A test usually seeds that file through the fixture,
 * opens a model on it, changes the model through its setters, saves, and then reads back the
 * stored project or the raw file text. The file is the state shared between the model and
 * everything else, so the order counts: an edit made before open() is part of what the model
 * starts from, while one made between open() and save() stands for a change from elsewhere.
 * Refused saves are checked by comparing the whole file text before and after, successful ones by
 * the values read back.
 */
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <optional>
#include <string>
#include <vector>

#include "app/support/EditorFixture.hpp"
#include "app/support/HelperEnvironment.hpp"

namespace zumbrel {
namespace {

using testing::EditorFixture;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = ProjectEditorModel::Choice::Kind;
using Choice = ProjectEditorModel::Choice;

// Account ids are the tool's name, a dash and the slug, so these match accounts built with
// profile(Provider::claude, "home") and the like.
const ProfileID home("claude-home");
const ProfileID work("claude-work");
const ProfileID codexMain("codex-main");

// Adds nothing to the fixture but the suite's name. GoogleTest builds a new instance for each
// test, but the passes of a loop inside one test share it, which is why the looped tests put the
// configuration back to a known state themselves.
class ProjectEditor : public EditorFixture {};

// One account per case, all loaded into a single model. The cases fix which fact wins: pending
// beats both hidden and usage data, hidden beats usage data, and only an active account that isn't
// hidden can be pinned.
TEST_F(ProjectEditor, EachAccountTellsItsStateOrTheShareLeftOfItsTightestWindow) {
    struct Case {
        const char* slug;
        ProfileState state;
        bool hidden;
        std::optional<std::vector<LimitWindow>> windows;  // none: no snapshot
        std::string detail;
        bool pinnable;
    };
    // Builds a window by the fraction used, while the expected detail is the share left: 0.25 used
    // reads "75%". A window of kind model doesn't count towards that share, so an account with
    // only such a window reads "no data".
    const auto used = [&](double fraction, LimitWindow::Kind kind = LimitWindow::Kind::shortWindow) {
        return LimitWindow::make("w", std::nullopt, "5h", fraction, start + 3h, 18000, kind);
    };
    // The two half cases pin down the rounding: 0.625 used leaves exactly 37.5%, which rounds up
    // to 38%, and 0.626 leaves 37.4%, which rounds down to 37%. A fraction far above 1 must end at
    // "0%" and not turn negative or overflow a conversion to an integer. An account being removed
    // still shows its share but can't be pinned.
    const std::vector<Case> cases = {
        {"pending", ProfileState::pending, false, std::vector{used(0.5)}, "not logged in", false},
        {"pendinghidden", ProfileState::pending, true, std::nullopt, "not logged in", false},
        {"hidden", ProfileState::active, true, std::vector{used(0.5)}, "hidden", false},
        {"nosnapshot", ProfileState::active, false, std::nullopt, "no data", true},
        {"permodel", ProfileState::active, false, std::vector{used(0.5, LimitWindow::Kind::model)}, "no data", true},
        {"halfup", ProfileState::active, false, std::vector{used(0.625)}, "38%", true},
        {"halfdown", ProfileState::active, false, std::vector{used(0.626)}, "37%", true},
        {"full", ProfileState::active, false, std::vector{used(1.0)}, "0%", true},
        {"far", ProfileState::active, false, std::vector{used(1e300)}, "0%", true},
        {"removing", ProfileState::removing, false, std::vector{used(0.25)}, "75%", false},
    };
    // Usage is handed to the model beside the configuration, not read from it, so both are filled
    // in the same loop and joined by profile id.
    ProjectEditorModel::Snapshots snapshots;
    edit([&](ZumbrelConfig& config) {
        config.profiles.clear();
        for (const Case& c : cases) {
            config.profiles.push_back(profile(Provider::claude, c.slug, c.state, c.hidden));
            // Leaves the account out of the map altogether, which is a different input from a
            // snapshot whose windows don't count; both end as "no data".
            if (!c.windows) continue;
            UsageSnapshot snapshot;
            snapshot.profileID = config.profiles.back().id;
            snapshot.fetchedAt = start;
            snapshot.windows = *c.windows;
            snapshots.insert_or_assign(snapshot.profileID, snapshot);
        }
    });
    auto editor = open(snapshots);
    ASSERT_NE(editor, nullptr);
    const auto& accounts = editor->accounts().at(Provider::claude);
    // Fatal, because the loop below indexes both lists in step. It also shows that hidden, pending
    // and removing accounts are listed, in configuration order, and not filtered out.
    ASSERT_EQ(accounts.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << cases[i].slug);
        EXPECT_EQ(accounts[i].id.rawValue, std::string("claude-") + cases[i].slug);
        EXPECT_EQ(accounts[i].detail, cases[i].detail);
        EXPECT_EQ(accounts[i].pinnable, cases[i].pinnable);
    }
    // A tool without accounts still has an entry, holding an empty list.
    EXPECT_TRUE(editor->accounts().at(Provider::codex).empty());
    EXPECT_TRUE(editor->accounts().at(Provider::antigravity).empty());
}

TEST_F(ProjectEditor, NoModelForAProjectNoLongerRegisteredOrAnUnreadableConfiguration) {
    // A project is identified by its folder together with the time it was added: the right folder
    // with a time one second off finds nothing, and neither does a subfolder of a registered
    // folder.
    EXPECT_EQ(ProjectEditorModel::make({folder, start + 1s}, paths, {}), nullptr);
    EXPECT_EQ(ProjectEditorModel::make({folder + "/sub", start}, paths, {}), nullptr);
    // The temporary stream is closed at the end of this statement, so the broken text is on disk
    // before open() reads it.
    std::ofstream(paths.config(), std::ios::trunc) << "{ not json";
    EXPECT_EQ(open(), nullptr);
}

// What is typed is trimmed and compared with the name shown on opening. If they match, the stored
// value stays as it was, even when that is none; if the trimmed text is empty, the stored name is
// removed; otherwise the trimmed text is stored.
TEST_F(ProjectEditor, TheNameIsStoredOnlyWhenItDiffersFromWhatTheFolderShows) {
    struct Case {
        const char* what;
        std::optional<std::string> storedName;
        std::string typed;
        std::optional<std::string> expected;
        bool changes;
    };
    // Typing "app" counts differently by starting point: with no stored name it equals what is
    // shown and changes nothing, but over a stored "Web" it is a new name and is stored, though it
    // is also the folder's name.
    const std::vector<Case> cases = {
        {"no stored name, left as shown", std::nullopt, "app", std::nullopt, false},
        {"no stored name, the folder name typed with blanks", std::nullopt, " \tapp  ", std::nullopt, false},
        {"no stored name, a new one trimmed", std::nullopt, "  Shop\t", "Shop", true},
        {"a stored name, the folder name typed", "Web", "app", "app", true},
        {"a stored name, cleared", "Web", "", std::nullopt, true},
        {"a stored name, only spaces", "Web", "   ", std::nullopt, true},
        {"a stored name, left as shown", "Web", "Web", "Web", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        editProject([&](Project& project) { project.name = c.storedName; });
        auto editor = open();
        ASSERT_NE(editor, nullptr);
        // With no stored name the model shows the folder's last component, here "app".
        EXPECT_EQ(editor->name(), c.storedName.value_or("app"));
        editor->setName(c.typed);
        EXPECT_EQ(editor->hasChanges(), c.changes);
        EXPECT_EQ(editor->canSave(), c.changes);
        // Saving must succeed even where canSave() is false because nothing changed; such a save
        // leaves the stored name alone.
        EXPECT_TRUE(save(*editor));
        EXPECT_EQ(stored().name, c.expected);
        // A successful save moves the model's baseline to what was stored. Without that,
        // hasChanges() would stay true and a later save would compare against outdated values.
        EXPECT_EQ(editor->original().name, c.expected);
        EXPECT_FALSE(editor->hasChanges());
        EXPECT_EQ(editor->error(), std::nullopt);
    }
}

// The line break is at the end, so this also shows that trimming takes blanks and tabs but doesn't
// quietly drop a line break.
TEST_F(ProjectEditor, ANameWithALineBreakIsRefusedBeforeTheFileIsTouched) {
    auto editor = open();
    editor->setName("Shop\n");
    const std::string before = file();
    QFuture<bool> saving = editor->save();
    // Checked without running the event loop: the name is tested inside save() itself, so the
    // future is already finished when it is returned and the model never stays busy.
    ASSERT_TRUE(saving.isFinished());
    EXPECT_FALSE(saving.result());
    EXPECT_EQ(editor->error(), "That name has a line break or a control character.");
    EXPECT_EQ(file(), before);
    EXPECT_FALSE(editor->busy());
}

TEST_F(ProjectEditor, OnlyStartsFromThePinAndKeepsItsSetWhenChosenAgain) {
    editProject([&](Project& project) { project.mapping[Provider::claude] = Mapping::makeProfile(work); });
    auto editor = open();
    // The pin supplies the first member, so switching to an only set doesn't at once forbid the
    // pinned account.
    editor->setKind(Kind::only, Provider::claude);
    EXPECT_EQ(editor->choice(Provider::claude), Choice::only({work}));
    editor->toggle(home, Provider::claude);
    // Choosing the kind that is already chosen must not start the set afresh, or the tick on
    // claude-home would be lost.
    editor->setKind(Kind::only, Provider::claude);
    EXPECT_EQ(editor->choice(Provider::claude), Choice::only({home, work}));
    // Passing through another kind does drop the set: coming back starts from the pin again,
    // giving {work} and not {home, work}.
    editor->setKind(Kind::all, Provider::claude);
    editor->setKind(Kind::only, Provider::claude);
    EXPECT_EQ(editor->choice(Provider::claude), Choice::only({work}));
    // On auto the set starts empty, and an empty set can't be saved.
    editor->setKind(Kind::only, Provider::codex);
    EXPECT_EQ(editor->choice(Provider::codex), Choice::only({}));
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_FALSE(editor->canSave());
    // Ticking works only on an only set.
    editor->setKind(Kind::off, Provider::codex);
    editor->toggle(codexMain, Provider::codex);
    EXPECT_EQ(editor->choice(Provider::codex), Choice::off());
}

// The model's choice has no reason in it, so a stored off rule with a reason compares equal to a
// plain off. The save therefore has to leave an unchanged tool's rule as it is; writing it anew
// from the choice would lose noAccountsLeft.
TEST_F(ProjectEditor, AnOffRuleLeftAloneKeepsItsReasonAndOneSetByHandHasNone) {
    editProject([&](Project& project) { project.rules[Provider::codex] = Rule::off(Rule::OffReason::noAccountsLeft); });
    auto editor = open();
    EXPECT_EQ(editor->choice(Provider::codex), Choice::off());
    EXPECT_FALSE(editor->hasChanges());
    editor->setKind(Kind::off, Provider::claude);
    EXPECT_TRUE(save(*editor));
    EXPECT_EQ(stored().rules.at(Provider::codex), Rule::off(Rule::OffReason::noAccountsLeft));
    EXPECT_EQ(stored().rules.at(Provider::claude), Rule::off());
    // Switching away and back again is leaving it alone.
    editor->setKind(Kind::all, Provider::codex);
    editor->setKind(Kind::off, Provider::codex);
    EXPECT_FALSE(editor->hasChanges());
}

// The set goes from {work}, taken from the pin, to {home, work} and then to {home}, which leaves
// the pin outside it. The second pass ticks claude-work again before saving.
TEST_F(ProjectEditor, NarrowingPastThePinClearsItAndAllowingItAgainKeepsIt) {
    editProject([&](Project& project) { project.mapping[Provider::claude] = Mapping::makeProfile(work); });
    for (const bool allowedAgain : {false, true}) {
        SCOPED_TRACE(allowedAgain ? "allowed again" : "left out");
        auto editor = open();
        editor->setKind(Kind::only, Provider::claude);
        editor->toggle(home, Provider::claude);
        editor->toggle(work, Provider::claude);
        EXPECT_EQ(editor->pinNote(Provider::claude), "The pin to claude-work will be cleared: it isn't allowed here.");
        EXPECT_EQ(editor->effectivePin(Provider::claude), Mapping::makeAuto());
        EXPECT_EQ(editor->pinOptions(Provider::claude), std::vector{home});
        // The chosen pin is kept untouched while the effective pin is worked out from it and the
        // current choice. That is what lets the pin come back when the account is allowed again;
        // clearing it at the first untick would lose it.
        EXPECT_EQ(editor->pins().at(Provider::claude), Mapping::makeProfile(work));
        if (allowedAgain) {
            editor->toggle(work, Provider::claude);
            EXPECT_EQ(editor->pinNote(Provider::claude), std::nullopt);
            EXPECT_EQ(editor->effectivePin(Provider::claude), Mapping::makeProfile(work));
        }
        EXPECT_TRUE(save(*editor));
        const Project project = stored();
        // Left out, the mapping is gone from the stored project, so mappingFor() gives none and
        // not an auto mapping.
        EXPECT_EQ(project.mappingFor(Provider::claude),
                  allowedAgain ? std::optional(Mapping::makeProfile(work)) : std::nullopt);
        EXPECT_EQ(project.ruleFor(Provider::claude), allowedAgain ? Rule::only({home, work}) : Rule::only({home}));
        // Puts back the pin without any rule, since the save has changed both and the next pass
        // must open on the same start.
        editProject([&](Project& p) {
            p.rules.clear();
            p.mapping[Provider::claude] = Mapping::makeProfile(work);
        });
    }
}

TEST_F(ProjectEditor, PinOptionsAreThePinnableAccountsTheChoiceAllows) {
    edit([&](ZumbrelConfig& config) {
        config.profiles.push_back(profile(Provider::claude, "shy", ProfileState::active, true));
        config.profiles.push_back(profile(Provider::claude, "new", ProfileState::pending));
    });
    auto editor = open();
    EXPECT_EQ(editor->pinOptions(Provider::claude), (std::vector{home, work}));
    // There is no pin here, so the set starts empty and each toggle adds an account.
    editor->setKind(Kind::only, Provider::claude);
    editor->toggle(work, Provider::claude);
    // Ticking a hidden account doesn't make it pinnable: the options are what the choice allows
    // and what is pinnable, both at once.
    editor->toggle(ProfileID("claude-shy"), Provider::claude);
    EXPECT_EQ(editor->pinOptions(Provider::claude), std::vector{work});
    editor->setKind(Kind::off, Provider::claude);
    EXPECT_TRUE(editor->pinOptions(Provider::claude).empty());
    EXPECT_TRUE(editor->pinOptions(Provider::antigravity).empty());
}

TEST_F(ProjectEditor, StoredPinsTheRuleForbidsGoWithAnySaveAndUntouchedOnesAreNotTestedAgain) {
    // A pin to an account hidden since it was set stays through a name-only save; a pin the stored
    // rule forbids goes with it.
    editProject([&](Project& project) {
        project.mapping[Provider::claude] = Mapping::makeProfile(work);
        project.rules[Provider::codex] = Rule::off();
        project.mapping[Provider::codex] = Mapping::makeProfile(codexMain);
    });
    // Index 1 is claude-work. It is hidden before the model opens, so its pin is already one that
    // couldn't be newly set.
    edit([&](ZumbrelConfig& config) { config.profiles[1].hidden = true; });
    auto editor = open();
    ASSERT_NE(editor, nullptr);
    editor->setName("Shop");
    EXPECT_TRUE(save(*editor)) << editor->error().value_or("");
    const Project project = stored();
    EXPECT_EQ(project.name, "Shop");
    EXPECT_EQ(project.mappingFor(Provider::claude), Mapping::makeProfile(work));
    // The codex pin goes although nothing of codex was edited, because the stored off rule forbids
    // it. The claude pin stays because hiding an account blocks new pins without undoing an
    // existing one.
    EXPECT_EQ(project.mappingFor(Provider::codex), std::nullopt);
    EXPECT_EQ(project.ruleFor(Provider::codex), Rule::off());
}

// Each case opens the model, makes the user's change, makes another change behind its back and
// then saves. A clash arises when the other change touches the project's identity, a value the
// user also changed, or an account the user newly allowed or pinned; a change to anything else is
// merged with the user's.
TEST_F(ProjectEditor, ASaveThatMeetsAChangedValueIsRefusedWholeAndOtherChangesAreKept) {
    struct Case {
        const char* what;
        std::function<void(ProjectEditorModel&)> change;      // the user's, on the page
        std::function<void()> meanwhile;                      // elsewhere, before Save
        bool refused;
        // Must be set in each case that isn't refused, since the loop calls it there without
        // testing it, and calling an empty std::function throws.
        std::function<void(const Project&)> check = nullptr;  // after a save that went through
    };
    const auto forgetWork = [&] { edit([&](ZumbrelConfig& config) { config.forget(work); }); };
    // The new account has the same id but a later creation time. An id alone would look unchanged,
    // so this shows that the creation time is compared too.
    const auto recreateWork = [&] {
        edit([&](ZumbrelConfig& config) {
            config.forget(work);
            config.profiles.push_back(profile(Provider::claude, "work", ProfileState::active, false, start + 5s));
        });
    };
    // With no pin the set starts empty, so this toggle makes claude-work a newly allowed account,
    // which is what gets it tested on saving.
    const auto allowWork = [](ProjectEditorModel& editor) {
        editor.setKind(Kind::only, Provider::claude);
        editor.toggle(work, Provider::claude);
    };
    const auto pinWork = [](ProjectEditorModel& editor) {
        editor.setPin(Provider::claude, Mapping::makeProfile(work));
    };
    const auto claudeOff = [](ProjectEditorModel& editor) { editor.setKind(Kind::off, Provider::claude); };
    const std::vector<Case> cases = {
        {"a profile removed, then allowed", allowWork, forgetWork, true},
        {"a profile removed and added again, then allowed", allowWork, recreateWork, true},
        {"a profile removed and added again, then pinned", pinWork, recreateWork, true},
        {"the project removed", claudeOff,
         [&] { edit([&](ZumbrelConfig& config) { config.projects.clear(); }); }, true},
        {"the project registered again", claudeOff, [&] { editProject([&](Project& p) { p.addedAt = start + 1s; }); },
         true},
        {"the same tool's rule changed", claudeOff,
         [&] { editProject([&](Project& p) { p.rules[Provider::claude] = Rule::only({home}); }); }, true},
        {"the same tool's pin changed", pinWork,
         [&] { editProject([&](Project& p) { p.mapping[Provider::claude] = Mapping::makeProfile(home); }); }, true},
        {"the name changed while the user renamed it", [](ProjectEditorModel& e) { e.setName("Shop"); },
         [&] { editProject([&](Project& p) { p.name = "Web"; }); }, true},
        {"another tool's rule changed", claudeOff,
         [&] { editProject([&](Project& p) { p.rules[Provider::codex] = Rule::off(); }); }, false,
         [](const Project& p) {
             EXPECT_EQ(p.ruleFor(Provider::claude), Rule::off());
             EXPECT_EQ(p.ruleFor(Provider::codex), Rule::off());
         }},
        {"the name changed while the user left it alone", claudeOff,
         [&] { editProject([&](Project& p) { p.name = "Web"; }); }, false,
         [](const Project& p) {
             EXPECT_EQ(p.name, "Web");
             EXPECT_EQ(p.ruleFor(Provider::claude), Rule::off());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        // Resets accounts and project for each case, because the previous one may have removed
        // either of them or changed the project's time, and open() would then find nothing.
        edit([&](ZumbrelConfig& config) {
            config.profiles = {profile(Provider::claude, "home"), profile(Provider::claude, "work"),
                               profile(Provider::codex, "main")};
            config.projects = {Project{.path = folder, .addedAt = start}};
        });
        auto editor = open();
        ASSERT_NE(editor, nullptr);
        c.change(*editor);
        c.meanwhile();
        // Read after the other change, so a refused save is shown to leave that change in place
        // and to write no part of the user's.
        const std::string before = file();
        EXPECT_EQ(save(*editor), !c.refused);
        if (c.refused) {
            EXPECT_EQ(editor->error(), changedElsewhere());
            EXPECT_EQ(file(), before);
            EXPECT_TRUE(editor->hasChanges());  // the edits stay for another try
        } else {
            EXPECT_EQ(editor->error(), std::nullopt);
            c.check(stored());
        }
    }
}

// The counterpart of the removed-and-added-again case above: there the account was newly ticked
// and the save was refused, here it was allowed from the start, so its new creation time doesn't
// matter.
TEST_F(ProjectEditor, AProfileAlreadyInTheSetIsNotTestedAgain) {
    editProject([&](Project& project) { project.rules[Provider::claude] = Rule::only({home, work}); });
    auto editor = open();
    // Takes claude-home out, leaving {work}. The rule has changed and will be written, yet no
    // account was added to it.
    editor->toggle(home, Provider::claude);
    // claude-work is made again (a new creation time) meanwhile; it was in the set all along.
    edit([&](ZumbrelConfig& config) {
        for (Profile& p : config.profiles)
            if (p.id == work) p.createdAt = start + 5s;
    });
    EXPECT_TRUE(save(*editor)) << editor->error().value_or("");
    EXPECT_EQ(stored().ruleFor(Provider::claude), Rule::only({work}));
}

TEST_F(ProjectEditor, ANewPinOfAnAccountHiddenSinceIsRefusedInThePinTestsWords) {
    auto editor = open();
    editor->setPin(Provider::claude, Mapping::makeProfile(home));
    // The account still exists with the same creation time, so this isn't a clash with a change
    // elsewhere; the pin itself is no longer permitted, and the message names the account and the
    // cause.
    edit([&](ZumbrelConfig& config) { config.profiles[0].hidden = true; });
    const std::string before = file();
    EXPECT_FALSE(save(*editor));
    EXPECT_EQ(editor->error(), "claude-home can't be pinned: it's hidden or not logged in.");
    EXPECT_EQ(file(), before);
}

// The helper changes a rule between opening the page and saving it, under the same lock.
TEST_F(ProjectEditor, TheHelpersChangeMeanwhileRefusesTheSameToolAndIsKeptBesideAnother) {
    // Runs the real helper program against the same configuration root and waits for it, so its
    // change is on disk when this returns. The ASSERT lines inside leave only the lambda: a
    // failing helper marks the test as failed, but the test body goes on.
    const auto helperSets = [&](const QStringList& words) {
        QProcess helper;
        helper.setProcessEnvironment(testing::helperEnvironment(dir / "user", paths.root(), dir / "xdg"));
        helper.start(ZUMBREL_TEST_HELPER, QStringList{"project"} + words + QStringList{"--path", QString::fromStdString(folder)});
        ASSERT_TRUE(helper.waitForFinished(20000));
        ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    };
    auto editor = open();
    // A codex change with no clash goes along with the clashing claude one. The unchanged file
    // afterwards shows that a save is all or nothing, not decided tool by tool.
    editor->setKind(Kind::off, Provider::codex);
    editor->setKind(Kind::only, Provider::claude);
    editor->toggle(work, Provider::claude);
    helperSets({"claude", "only", "claude-home"});
    const std::string before = file();
    EXPECT_FALSE(save(*editor));
    EXPECT_EQ(editor->error(), changedElsewhere());
    EXPECT_EQ(file(), before);

    // Opened again so that the baseline includes the helper's claude rule. Codex has no rule yet
    // because the first save was refused, so the helper's next change is a real one, to the tool
    // the user leaves alone.
    editor = open();
    editor->setKind(Kind::off, Provider::claude);
    helperSets({"codex", "off"});
    EXPECT_TRUE(save(*editor)) << editor->error().value_or("");
    EXPECT_EQ(stored().ruleFor(Provider::claude), Rule::off());
    EXPECT_EQ(stored().ruleFor(Provider::codex), Rule::off());
}

// The configuration lock held by another process past its time-out: the GUI thread goes on
// meanwhile, and the save ends with the lock's sentence.
TEST_F(ProjectEditor, ALockHeldElsewhereTimesTheSaveOutWithoutStoppingTheGuiThread) {
    // flock runs its command only once it has the lock, so the appearance of this file proves that
    // the lock is held. The sleep of 14 seconds keeps it held past the save's own time-out.
    const fs::path held = dir / "held";
    QProcess flock;
    flock.start("flock", {QString::fromStdString(paths.lockFile("config").string()), "-c",
                          QString::fromStdString("touch " + held.string() + "; sleep 14")});
    ASSERT_TRUE(testing::spinUntil([&] { return fs::exists(held); }));

    // Opening works while the lock is held elsewhere; only writing has to wait for it.
    auto editor = open();
    editor->setKind(Kind::off, Provider::claude);
    // Counts the turns of this thread's event loop. At one tick per 100 ms a wait of 9 seconds
    // gives about 90, so asking for 50 leaves room for a slow machine, while a save that blocked
    // the thread would give almost none.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    QElapsedTimer took;
    took.start();
    QFuture<bool> saving = editor->save();
    // Busy is set before save() returns, not when the work gets its turn, so no second call can
    // slip in between.
    EXPECT_TRUE(editor->busy());
    // Meanwhile neither a second save nor a removal starts.
    QFuture<bool> again = editor->save();
    QFuture<bool> removing = editor->remove();
    // Both calls are turned away at once with false, and neither is queued behind the running
    // save.
    ASSERT_TRUE(again.isFinished() && removing.isFinished());
    EXPECT_FALSE(again.result() || removing.result());
    ASSERT_TRUE(testing::waitFor(saving, 30s));
    EXPECT_FALSE(saving.result());
    // The lower bound shows that the save really waited for the lock and didn't fail on the first
    // attempt.
    EXPECT_GE(took.elapsed(), 9000);
    EXPECT_GE(ticks, 50);
    EXPECT_FALSE(editor->busy());
    EXPECT_TRUE(editor->error().value_or("").starts_with("Timed out waiting for lock ")) << editor->error().value_or("");
    flock.kill();
    flock.waitForFinished();
}

// Removal makes the same identity check as saving: the folder still matches, but a project added
// at another time is not the one on the page.
TEST_F(ProjectEditor, RemoveTakesTheProjectOutOnlyWhileItIsTheOneShown) {
    auto editor = open();
    editProject([&](Project& p) { p.addedAt = start + 1s; });
    const std::string before = file();
    QFuture<bool> removing = editor->remove();
    ASSERT_TRUE(testing::waitFor(removing));
    EXPECT_FALSE(removing.result());
    EXPECT_EQ(editor->error(), changedElsewhere());
    EXPECT_EQ(file(), before);

    editor = open();
    // The fixture opens by the original time, which no longer matches, so the time has to be put
    // back before the removal that succeeds.
    EXPECT_EQ(editor, nullptr);
    editProject([&](Project& p) { p.addedAt = start; });
    editor = open();
    removing = editor->remove();
    ASSERT_TRUE(testing::waitFor(removing));
    EXPECT_TRUE(removing.result());
    // Reads the configuration through a new store, so the result comes from the file and not from
    // the model's memory.
    EXPECT_TRUE(ConfigStore(paths).load().projects.empty());
}

}  // namespace
}  // namespace zumbrel
