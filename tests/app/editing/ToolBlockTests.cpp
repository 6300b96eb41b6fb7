/*
 * Drives one block per tool against a live project editor model and checks what each block
 * displays: the chosen segment, the footer or off line, the account ticks, the launch menu and the
 * note about a pin. A test makes its stored edits first and then calls show(), which opens the
 * editor and builds the blocks. After that it clicks controls or calls the editor, and reads back
 * both the widgets and the model. All blocks of a test share that one editor.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>

#include <memory>
#include <vector>

#include "app/editing/ToolBlock.hpp"
#include "app/kit/PaneControls.hpp"
#include "app/kit/SegmentedControl.hpp"
#include "app/support/EditorFixture.hpp"

namespace zumbrel {
namespace {

using Kind = ProjectEditorModel::Choice::Kind;
// Both ids are accounts the fixture provides for Claude. In a full launch menu claude-home sits at
// index 2 and claude-work at index 3, because "Auto" takes 0 and the divider takes 1.
const ProfileID home("claude-home");
const ProfileID work("claude-work");

class ToolBlockView : public testing::EditorFixture {
protected:
    void show() {
        editor = open();
        // ASSERT_NE returns from show() on failure, before the null editor would be dereferenced
        // below.
        ASSERT_NE(editor, nullptr);
        for (const Provider tool : ProjectEditorModel::tools)
            blocks.push_back(std::make_unique<ToolBlock>(*editor, tool));
    }
    // Uses the enum value as an index, so ProjectEditorModel::tools has to list the tools in the
    // enum's order. at() throws if show() has not filled the blocks yet.
    ToolBlock& block(Provider tool) { return *blocks.at(static_cast<std::size_t>(tool)); }

    static std::vector<QString> menu(const ToolBlock& block) {
        std::vector<QString> shown;
        // A divider becomes "—" and is not skipped, so positions in the returned list equal the
        // menu's own indices.
        for (const auto& entry : block.launchMenu()->entries())
            shown.push_back(entry.divider ? QStringLiteral("—") : entry.title);
        return shown;
    }
    static QString shownPin(const ToolBlock& block) { return block.launchMenu()->currentText(); }
    // Imitates a user's pick. The index is set before the signal goes out, so a handler that reads
    // the current item sees the new one.
    static void choose(SettingsMenu& menu, int index) {
        menu.setCurrentIndex(index);
        emit menu.activated(index);
    }

    // Declared before the blocks because members are destroyed in reverse order: the blocks go
    // first, while the editor they work on still exists.
    std::unique_ptr<ProjectEditorModel> editor;
    std::vector<std::unique_ptr<ToolBlock>> blocks;
};

TEST_F(ToolBlockView, EachChoiceShowsItsLinesAndTheStoredReasonForOff) {
    struct Case {
        const char* what;
        Rule stored;
        std::optional<Kind> chosen;  // the user's choice, none: as stored
        QString footer;              // empty: no footer, no menu
        QString off;                 // empty: no off line
    };
    const QString every = QStringLiteral("Every Claude account, including new ones.");
    const QString fresh = QStringLiteral("New Claude accounts stay out until you check them.");
    const QString notOffered = QStringLiteral("Not offered in this project, and launches here are refused.");
    // The stored reason shows only while that off rule stands as stored. Turning a tool off by
    // hand gives the general refusal line, and turning it back to all by hand drops the reason.
    const std::vector<Case> cases = {
        {"all", Rule::all(), std::nullopt, every, {}},
        {"only", Rule::only({work}), std::nullopt, fresh, {}},
        {"off, no accounts left", Rule::off(Rule::OffReason::noAccountsLeft), std::nullopt, {},
         QStringLiteral("No allowed accounts left.")},
        {"off without a reason", Rule::off(), std::nullopt, {}, notOffered},
        {"off by hand from all", Rule::all(), Kind::off, {}, notOffered},
        {"off by hand from only", Rule::only({work}), Kind::off, {}, notOffered},
        {"all by hand from no accounts left", Rule::off(Rule::OffReason::noAccountsLeft), Kind::all, every, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        editProject([&](Project& p) { p.rules[Provider::claude] = c.stored; });
        // show() appends to the list, so without this block() would keep returning the first
        // case's block, whose editor show() has since replaced.
        blocks.clear();
        show();
        // Applied after the blocks are built, so these cases also prove that an existing block
        // follows a change in the editor.
        if (c.chosen) editor->setKind(*c.chosen, Provider::claude);
        const ToolBlock& claude = block(Provider::claude);
        const bool off = c.footer.isEmpty();
        // The segments stand in the order of the Kind values: 0 is all, 1 is only, 2 is off.
        EXPECT_EQ(claude.ruleControl()->selected(), static_cast<int>(claude.choice().kind));
        EXPECT_EQ(claude.footer()->isHidden(), off);
        if (!off) {
            EXPECT_EQ(claude.footerLabel()->text(), c.footer);
        }
        EXPECT_EQ(claude.offLabel()->isHidden(), c.off.isEmpty());
        if (!c.off.isEmpty()) {
            EXPECT_EQ(claude.offLabel()->text(), c.off);
        }
        // The ticks belong to "only" alone: "all" has a visible footer but still no account list.
        EXPECT_EQ(claude.accountList()->isHidden(), claude.choice().kind != Kind::only);
        EXPECT_EQ(claude.avatarDimmed(), off);
        EXPECT_EQ(claude.nameLabel()->text(), QStringLiteral("Claude"));
        EXPECT_EQ(claude.nameLabel()->isHidden(), false);
    }
    // The footer names its own tool.
    EXPECT_EQ(block(Provider::codex).footerLabel()->text(), QStringLiteral("Every Codex account, including new ones."));
}

TEST_F(ToolBlockView, AToolWithoutAccountsOffersNeitherOnlyNorAnyAccountToPin) {
    show();
    ToolBlock& antigravity = block(Provider::antigravity);
    EXPECT_FALSE(antigravity.ruleControl()->isSegmentEnabled(1));
    // click() on a disabled button does nothing, so the choice stays at all.
    antigravity.ruleControl()->segment(1)->click();
    EXPECT_EQ(antigravity.choice().kind, Kind::all);
    antigravity.ruleControl()->segment(2)->click();
    EXPECT_EQ(antigravity.choice().kind, Kind::off);
    EXPECT_EQ(antigravity.ruleControl()->selected(), 2);
    antigravity.ruleControl()->segment(0)->click();
    EXPECT_EQ(menu(antigravity), (std::vector<QString>{"Auto", "—"}));
    EXPECT_TRUE(block(Provider::claude).ruleControl()->isSegmentEnabled(1));
}

TEST_F(ToolBlockView, ThePinFollowsTheTicksAndItsNoteSaysWhenItWillBeCleared) {
    editProject([&](Project& p) { p.mapping[Provider::claude] = Mapping::makeProfile(work); });
    show();
    ToolBlock& claude = block(Provider::claude);
    EXPECT_EQ(menu(claude), (std::vector<QString>{"Auto", "—", "claude-home", "claude-work"}));
    EXPECT_EQ(shownPin(claude), QStringLiteral("claude-work"));
    EXPECT_TRUE(claude.pinNoteLabel()->isHidden());

    // Switching to only ticks just the pinned account, so the set starts as {claude-work}: box 0
    // is clear and box 1 is ticked.
    claude.ruleControl()->segment(1)->click();  // only, starting from the pin
    ASSERT_EQ(claude.checkBoxes().size(), 2);
    EXPECT_FALSE(claude.checkBoxes()[0]->isChecked());
    EXPECT_TRUE(claude.checkBoxes()[1]->isChecked());
    claude.checkBoxes()[1]->click();  // the pinned account unticked
    EXPECT_FALSE(claude.checkBoxes()[1]->isChecked());
    // Unticking the last account leaves an empty "only" set; the choice does not turn into off by
    // itself.
    EXPECT_EQ(editor->choice(Provider::claude), ProjectEditorModel::Choice::only({}));
    EXPECT_EQ(menu(claude), (std::vector<QString>{"Auto", "—"}));
    EXPECT_EQ(shownPin(claude), QStringLiteral("Auto"));
    EXPECT_FALSE(claude.pinNoteLabel()->isHidden());
    EXPECT_EQ(claude.pinNoteLabel()->text(), QStringLiteral("The pin to claude-work will be cleared: it isn't allowed here."));
    // Ticking the account again brings the pin back without a new pick, because the editor kept it
    // while the menu showed "Auto".
    claude.checkBoxes()[1]->click();
    EXPECT_TRUE(claude.checkBoxes()[1]->isChecked());
    EXPECT_EQ(shownPin(claude), QStringLiteral("claude-work"));
    EXPECT_TRUE(claude.pinNoteLabel()->isHidden());

    // Off hides the menu, keeps the pin in the editor and says it will be cleared.
    claude.ruleControl()->segment(2)->click();
    EXPECT_TRUE(claude.footer()->isHidden());
    EXPECT_EQ(editor->pins().at(Provider::claude), Mapping::makeProfile(work));
    EXPECT_FALSE(claude.pinNoteLabel()->isHidden());
}

TEST_F(ToolBlockView, AStoredPinTheMenuDoesntOfferIsShownAsTheLastItem) {
    editProject([&](Project& p) { p.mapping[Provider::claude] = Mapping::makeProfile(work); });
    // Index 1 is claude-work. Hiding it takes it out of pinOptions(), yet the menu still appends
    // it because it is the stored pin; otherwise the menu could not show what is stored.
    edit([&](ZumbrelConfig& config) { config.profiles[1].hidden = true; });
    show();
    ToolBlock& claude = block(Provider::claude);
    EXPECT_EQ(editor->pinOptions(Provider::claude), std::vector{home});
    EXPECT_EQ(menu(claude), (std::vector<QString>{"Auto", "—", "claude-home", "claude-work"}));
    EXPECT_EQ(claude.launchMenu()->currentIndex(), 3);
}

TEST_F(ToolBlockView, MenuChoicesAreStoredAndRefillingTheMenuWritesNothing) {
    show();
    ToolBlock& claude = block(Provider::claude);
    int pinWrites = 0;
    // Counts the writes, so a refill that stored its new current item by accident would show up as
    // an extra one.
    QObject::connect(editor.get(), &ProjectEditorModel::pinsChanged, [&] { ++pinWrites; });
    choose(*claude.launchMenu(), 3);
    EXPECT_EQ(editor->pins().at(Provider::claude), Mapping::makeProfile(work));
    EXPECT_EQ(pinWrites, 1);
    // The divider can be activated like an item, but must not reach the editor as a pin.
    choose(*claude.launchMenu(), 1);  // the divider
    EXPECT_EQ(pinWrites, 1);
    // Narrowing refills the menu with only Auto: the stored pick stays.
    claude.ruleControl()->segment(1)->click();
    // The pin on claude-work makes "only" start as {claude-work}. The first click adds claude-home
    // and the second removes claude-work, which leaves {claude-home} and a menu without the pinned
    // account.
    claude.checkBoxes()[0]->click();
    claude.checkBoxes()[1]->click();
    EXPECT_EQ(menu(claude), (std::vector<QString>{"Auto", "—", "claude-home"}));
    EXPECT_EQ(pinWrites, 1);
    EXPECT_EQ(editor->pins().at(Provider::claude), Mapping::makeProfile(work));
    // "Auto" stores auto.
    choose(*claude.launchMenu(), 0);
    EXPECT_EQ(editor->pins().at(Provider::claude), Mapping::makeAuto());
}

}  // namespace
}  // namespace zumbrel
