/*
 * Drives a ProjectPage in a window of its own and checks both what it shows and what reaches the
 * configuration file. A test that needs particular stored data writes it first, then calls show(),
 * which opens a new editor and builds the page on it, and then acts through the page's widgets or
 * the editor. Saving and removing finish later, so the tests run the event loop until a result
 * appears, or for a short fixed time when nothing should happen. The closes counter records how
 * often the page asked to be closed, and file() before and after tells whether anything was
 * written.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/ProjectPage.hpp"
#include "app/editing/ToolBlock.hpp"
#include "app/kit/ElidedText.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/support/EditorFixture.hpp"
#include "support/SystemText.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using Kind = ProjectEditorModel::Choice::Kind;
const ProfileID work("claude-work");

class ProjectPageView : public testing::EditorFixture {
public:
    void SetUp() override {
        EditorFixture::SetUp();
        app = model();
    }

    // The page of the project, shown in a window of its own, as the settings window shows it.
    void show() {
        // Tests call show() in loops. The old page goes first, because assigning editor below
        // destroys the model that page was built on.
        page.reset();
        editor = open();
        ASSERT_NE(editor, nullptr);
        // Each round counts only the closes of its own page.
        closes = 0;
        page = std::make_unique<ProjectPage>(*app, *editor, false, [this] { ++closes; });
        page->resize(620, 700);
        page->show();
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        // Activation can arrive with later events, so the loop runs until the window is active,
        // and only then does the name field get the focus.
        ASSERT_TRUE(testing::spinUntil([&] { return page->isActiveWindow(); }));
        page->nameField()->setFocus();
    }

    // sendEvent() delivers before it returns, so whatever the page does at once can be checked on
    // the next line. A key the field doesn't accept goes on to its parent widgets.
    void press(Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(page->nameField(), &event);
    }

    // Members are destroyed in reverse order, so the page goes before the editor and the model it
    // was built on. Keep this order when adding members.
    std::unique_ptr<AppModel> app;
    std::unique_ptr<ProjectEditorModel> editor;
    std::unique_ptr<ProjectPage> page;
    int closes = 0;
};

TEST_F(ProjectPageView, SaveAndReturnWorkOnlyWhileThereIsSomethingToSave) {
    struct Case {
        const char* what;
        std::function<void(ProjectEditorModel&)> change;
        Qt::Key key;
        bool saves;
    };
    // Choosing "only" without any account is a change that can't be saved, so it behaves like no
    // change at all. Return and keypad Enter have separate key codes in Qt, hence a case for each.
    const std::vector<Case> cases = {
        {"nothing changed", [](ProjectEditorModel&) {}, Qt::Key_Return, false},
        {"an empty only set", [](ProjectEditorModel& e) { e.setKind(Kind::only, Provider::codex); }, Qt::Key_Return,
         false},
        {"a change, Return", [](ProjectEditorModel& e) { e.setKind(Kind::off, Provider::codex); }, Qt::Key_Return, true},
        {"a change, keypad Enter", [](ProjectEditorModel& e) { e.setName("Shop"); }, Qt::Key_Enter, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        // The cases share one file. Without this reset the last case would start with the "off"
        // rule that the third one saved.
        editProject([](Project& p) {
            p.rules.clear();
            p.name.reset();
        });
        show();
        c.change(*editor);
        EXPECT_EQ(page->saveButton()->isEnabled(), c.saves);
        const std::string before = file();
        press(c.key);
        if (c.saves) {
            // Busy until the job ends: Save is disabled and Return does nothing more meanwhile.
            EXPECT_TRUE(editor->busy());
            EXPECT_FALSE(page->saveButton()->isEnabled());
            // This second press must not start another save: the count at the end of the round
            // still has to be 1.
            press(c.key);
            ASSERT_TRUE(testing::spinUntil([&] { return closes > 0; }));
            EXPECT_NE(file(), before);
            // The configuration was read again before the page closed.
            EXPECT_EQ(app->config().projects.front(), stored());
        } else {
            // There is no event to wait for when nothing should happen, so the loop runs long
            // enough for an unwanted save to show itself.
            testing::spinFor(100ms);
            EXPECT_EQ(closes, 0);
            EXPECT_EQ(file(), before);
        }
        EXPECT_EQ(closes, c.saves ? 1 : 0);
    }
}

TEST_F(ProjectPageView, CancelEscapeAndBackCloseWithoutWriting) {
    const std::vector<std::pair<const char*, std::function<void(ProjectPageView&)>>> ways = {
        {"Cancel", [](ProjectPageView& t) { t.page->cancelButton()->click(); }},
        {"Escape", [](ProjectPageView& t) { t.press(Qt::Key_Escape); }},
        {"‹ Projects", [](ProjectPageView& t) { t.page->backButton()->click(); }},
    };
    for (const auto& [what, close] : ways) {
        SCOPED_TRACE(what);
        show();
        // Both a rule and the name are changed, so there is something that could be written by
        // mistake.
        editor->setKind(Kind::off, Provider::claude);
        page->nameField()->setText(QStringLiteral("Shop"));
        // setText() doesn't emit textEdited(), which Qt keeps for edits by the user. It is emitted
        // by hand so that the page treats the text as typed.
        emit page->nameField()->textEdited(QStringLiteral("Shop"));
        const std::string before = file();
        close(*this);
        // Checked without waiting: closing without saving happens within the click or key press.
        EXPECT_EQ(closes, 1);
        testing::spinFor(50ms);
        EXPECT_EQ(file(), before);
    }
}

TEST_F(ProjectPageView, RemoveClosesAfterReloadingOrShowsWhyNotAndStays) {
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool removed;
    };
    // A project is identified by its path and the time it was added. In the second case the path
    // is the same but addedAt is one second later, so it counts as another registration and must
    // not be removed.
    const std::vector<Case> cases = {
        {"removed elsewhere", [&] { edit([](ZumbrelConfig& c) { c.projects.clear(); }); }, false},
        {"registered again", [&] { editProject([&](Project& p) { p.addedAt = start + 1s; }); }, false},
        {"still as shown", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        // Earlier rounds cleared the list or moved addedAt, so each round stores the project anew
        // and has the model read it before the page opens.
        edit([&](ZumbrelConfig& config) { config.projects = {Project{.path = folder, .addedAt = start}}; });
        app->reloadConfig();
        show();
        editor->setName("Shop");
        // Runs after the page opened, so the editor still holds the registration from before the
        // change.
        c.meanwhile();
        const std::string before = file();
        page->removeButton()->click();
        ASSERT_TRUE(testing::spinUntil([&] { return !editor->busy(); }));
        // Gives a close that follows the end of the job time to arrive, and a wrong one time to be
        // noticed.
        testing::spinFor(20ms);
        if (c.removed) {
            EXPECT_EQ(closes, 1);
            EXPECT_TRUE(app->config().projects.empty());
        } else {
            EXPECT_EQ(closes, 0);
            EXPECT_EQ(file(), before);
            EXPECT_FALSE(page->errorLabel()->isHidden());
            EXPECT_EQ(page->errorLabel()->text().toStdString(), changedElsewhere());
            // A failed removal keeps the edits that weren't saved.
            EXPECT_EQ(editor->name(), "Shop");
        }
    }
}

TEST_F(ProjectPageView, TheHeaderShowsTheStoredProjectAndTheFieldTheEdits) {
    // The name looks like markup, so the checks below also prove that it is shown letter by
    // letter.
    editProject([](Project& p) { p.name = "<b>x</b>"; });
    show();
    EXPECT_EQ(page->titleText()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("<b>x</b>"));
    page->nameField()->setText(QStringLiteral("Shop"));
    emit page->nameField()->textEdited(QStringLiteral("Shop"));
    EXPECT_EQ(editor->name(), "Shop");
    EXPECT_EQ(page->titleText()->text(), QStringLiteral("<b>x</b>"));
    page->nameField()->clear();
    // With the field empty, the placeholder offers the folder's own name.
    EXPECT_EQ(page->nameField()->placeholderText(), QStringLiteral("app"));
}

TEST_F(ProjectPageView, APathInTheHomeStartsWithATildeAndALongOneLosesItsHead) {
    const std::string home = (dir / "user").string();
    const std::string longTail = "/deeply/nested/folders/of/a/monorepo/with/many/levels/and/a/final/name/service-api";
    struct Case {
        std::string path;
        QString shown;
    };
    // The home folder itself becomes "~" with no slash after it, and a path outside it stays
    // whole.
    const std::vector<Case> cases = {
        {home, QStringLiteral("~")},
        {home + "/x", QStringLiteral("~/x")},
        {"/srv/elsewhere", QStringLiteral("/srv/elsewhere")},
        {home + longTail + longTail, QStringLiteral("~") + QString::fromStdString(longTail + longTail)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        edit([&](ZumbrelConfig& config) { config.projects = {Project{.path = c.path, .addedAt = start}}; });
        folder = c.path;
        show();
        EXPECT_EQ(page->pathText()->text(), c.shown);
    }
    // The last one doesn't fit: it keeps its end.
    const QString drawn = page->pathText()->shownText();
    EXPECT_TRUE(drawn.startsWith(QStringLiteral("…"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith(QStringLiteral("service-api")));
    // text() keeps the whole path, while shownText() is only the part that was drawn.
    EXPECT_LT(drawn.size(), page->pathText()->text().size());
}

TEST_F(ProjectPageView, OneBlockPerToolWithDividersBetweenAndAnErrorLineThatWraps) {
    show();
    ASSERT_EQ(page->blocks().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(page->blocks()[i]->tool(), ProjectEditorModel::tools[i]);
    QList<QWidget*> dividers;
    // Only direct children count, so a divider inside a tool's block wouldn't be taken for one
    // between blocks.
    for (QWidget* child : page->accountsGroup()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (dynamic_cast<SettingsDivider*>(child) != nullptr) dividers.push_back(child);
    ASSERT_EQ(dividers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(dividers[i]->y(), page->blocks()[static_cast<std::size_t>(i)]->y());
        EXPECT_LT(dividers[i]->y(), page->blocks()[static_cast<std::size_t>(i) + 1]->y());
    }

    EXPECT_TRUE(page->errorLabel()->isHidden());
    // A short message gives the height of one line, against which the long one is measured.
    editor->setError("short");
    testing::spinFor(20ms);
    const int oneLine = page->errorLabel()->height();
    editor->setError(std::string(40, 'x') + " " + changedElsewhere() + " " + changedElsewhere());
    testing::spinFor(20ms);
    EXPECT_FALSE(page->errorLabel()->isHidden());
    EXPECT_GT(page->errorLabel()->height(), 2 * oneLine);
    EXPECT_LE(page->errorLabel()->width(), page->width());
}

TEST_F(ProjectPageView, TheRevealButtonIsNamedForTheSystemAndShowsTheFolder) {
    std::vector<std::string> revealed;
    AppModel::Ports ports;
    ports.reveal = [&](const std::string& path) { revealed.push_back(path); };
    // The model is replaced before show(), since the page is built on the model that app holds at
    // that moment.
    app = model(ports);
    show();
    const auto* title = page->revealButton()->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), testing::onThisSystem("Reveal in Finder", "Show in File Manager"));
    page->revealButton()->click();
    EXPECT_EQ(revealed, std::vector<std::string>{folder});
}

}  // namespace
}  // namespace zumbrel
