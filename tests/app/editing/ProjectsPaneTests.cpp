/*
 * Drives a ProjectsPane over three stored projects and checks its rows, the way to a project's
 * page and back, and how it follows the configuration and the disk. Tests change the file with
 * edit(), have the model read it again with reloadConfig() or reloadState(), and then look at the
 * rows, which the pane brings up to date itself. A page opens from a row or from a request left in
 * the model, and the list is hidden while it is open. Ports stand in for the folder panel and the
 * clipboard, so a test decides what was picked and can read what was copied.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QEnterEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/FolderTile.hpp"
#include "app/editing/ProjectListRow.hpp"
#include "app/editing/ProjectPage.hpp"
#include "app/editing/ProjectsPane.hpp"
#include "app/kit/ElidedText.hpp"
#include "app/kit/Lock.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/support/EditorFixture.hpp"
#include "support/SystemText.hpp"

namespace zumbrel {
namespace {

// The badge has no meta-object of its own, so it is looked for by its C++ type.
bool hasLockBadge(const QWidget* avatar) {
    // children() lists direct children only, so the badge has to sit right on the avatar to be
    // found.
    const auto children = avatar->children();
    return std::any_of(children.begin(), children.end(),
                       [](const QObject* child) { return dynamic_cast<const LockBadge*>(child) != nullptr; });
}

using namespace std::chrono_literals;
namespace fs = std::filesystem;
const ProfileID home("claude-home");
const ProfileID work("claude-work");

// Three projects: work/app (Claude only its two accounts, pinned to claude-work), a folder that
// is gone with every tool off, and one named "<b>x</b>" in the folder "<i>named".
class ProjectsPaneView : public testing::EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        // Created before canonical() is called below, which fails for a path that doesn't exist.
        // For the same reason the path of the missing folder is used as it is.
        fs::create_directories(dir / "work" / "<i>named");
        gone = (dir / "gone").string();
        named = fs::canonical(dir / "work" / "<i>named").string();
        edit([&](ZumbrelConfig& config) {
            Project& app = config.projects.front();
            app.rules[Provider::claude] = Rule::only({work, home});
            app.mapping[Provider::claude] = Mapping::makeProfile(work);
            Project missing{.path = gone, .addedAt = start};
            // With every tool off, this row has no avatars to show.
            for (const Provider tool : provider::allCases) missing.rules[tool] = Rule::off();
            config.projects.push_back(missing);
            config.projects.push_back(Project{.path = named, .addedAt = start, .name = "<b>x</b>"});
        });
        AppModel::Ports ports;
        ports.launching.writePasteboard = [this](const std::string& text) { pasted.push_back(text); };
        // The lambda looks up the member when it is called, so a test can replace pickFolders
        // after the model has been built.
        ports.pickFolders = [this] { return pickFolders(); };
        // Built after the edit above, so that the model and the pane start with all three
        // projects.
        app = model(ports);
        pane = std::make_unique<ProjectsPane>(*app, false);
        pane->resize(620, 600);
        pane->show();
    }

    // Gives the row that is at this index now: once a project before it is removed, the same index
    // means another row. at() throws if there is no such row.
    ProjectListRow& row(std::size_t index) { return *pane->rows().at(index); }

    // The pane is declared after the model it was built on, and is therefore destroyed before it.
    std::unique_ptr<AppModel> app;
    std::unique_ptr<ProjectsPane> pane;
    std::string gone;
    std::string named;
    std::vector<std::string> pasted;
    // The folder panel, as each test sets it.
    std::function<QFuture<std::vector<QString>>()> pickFolders = [] {
        // A future that is already finished, with no folder picked.
        return QtFuture::makeReadyFuture(std::vector<QString>());
    };
};

// Compares the whole title, including its "…", and returns nullptr if no action has it.
QAction* item(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) return action;
    return nullptr;
}

TEST_F(ProjectsPaneView, WithoutProjectsTheGroupSaysSoAndAddingStaysAtHand) {
    edit([](ZumbrelConfig& config) { config.projects.clear(); });
    app->reloadConfig();
    ASSERT_TRUE(pane->rows().empty());
    // The text exists only while there are no projects: with the three of SetUp(), emptyText() is
    // nullptr.
    ASSERT_NE(pane->emptyText(), nullptr);
    EXPECT_EQ(static_cast<QLabel*>(pane->emptyText())->text(),
              QStringLiteral("No projects yet. Add a folder to choose which accounts each tool uses there."));
    int asked = 0;
    // The panel answers with no folders, so the test ends with the call counted and nothing added.
    pickFolders = [&] {
        ++asked;
        return QtFuture::makeReadyFuture(std::vector<QString>());
    };
    pane->addButton()->click();
    EXPECT_EQ(asked, 1);
}

TEST_F(ProjectsPaneView, EachRowShowsItsFolderToolsAndMenuWithADividerBetweenRows) {
    ASSERT_EQ(pane->rows().size(), 3u);
    EXPECT_EQ(pane->emptyText(), nullptr);
    // Row, divider, row, divider, row: nothing under the last.
    QWidget* group = pane->rows().front()->parentWidget();
    std::vector<bool> dividers;
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        dividers.push_back(dynamic_cast<SettingsDivider*>(child) != nullptr);
    // One flag for each direct child of the group, true for a divider: three rows give two
    // dividers.
    EXPECT_EQ(dividers, (std::vector<bool>{false, true, false, true, false}));

    struct Case {
        std::size_t index;
        bool exists;
        QString name;
        QString path;
        int avatars;
        bool locked;
    };
    // The first two projects have no name, so the last part of their path is shown: "app" and
    // "gone". Only the first has an "only" rule for Claude, hence the lock on its first avatar.
    // The second has every tool off and so no avatars.
    const Case cases[] = {
        {0, true, "app", QString::fromStdString(folder), 3, true},
        {1, false, "gone", QStringLiteral("Folder not found · ") + QString::fromStdString(gone), 0, false},
        {2, true, "<b>x</b>", QString::fromStdString(named), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index);
        ProjectListRow& shown = row(c.index);
        EXPECT_EQ(shown.tile()->exists(), c.exists);
        EXPECT_EQ(shown.nameText()->text(), c.name);
        EXPECT_EQ(shown.pathText()->text(), c.path);
        // Qt draws a tooltip as rich text if it looks like markup. A folder called "<i>named"
        // would then lose part of its name, so the path has to be escaped first.
        EXPECT_EQ(shown.pathText()->toolTip(), PlainText::toolTipText(shown.row().path));
        EXPECT_FALSE(shown.pathText()->toolTip().contains(QStringLiteral("<i>")));
        ASSERT_EQ(shown.toolAvatars().size(), c.avatars);
        // front() needs at least one avatar, which the missing project doesn't have.
        if (c.avatars > 0) {
            EXPECT_EQ(hasLockBadge(shown.toolAvatars().front()), c.locked);
        }
        auto* faded = dynamic_cast<QGraphicsOpacityEffect*>(shown.toolStrip()->graphicsEffect());
        // Only the row of a missing folder is faded. The others have no effect object at all,
        // rather than one with full opacity.
        EXPECT_EQ(faded != nullptr, !c.exists);
        if (faded != nullptr) {
            EXPECT_DOUBLE_EQ(faded->opacity(), 0.4);
        }
        QMenu& menu = *shown.moreMenu();
        // Revealing needs the folder on disk. Editing, copying the path and removing work on the
        // stored project, so they stay enabled when the folder is gone.
        EXPECT_EQ(item(menu, QString::fromStdString(testing::onThisSystem("Reveal in Finder", "Show in File Manager")))
                      ->isEnabled(),
                  c.exists);
        for (const char* title : {"Edit…", "Copy Path", "Remove from Zumbrel…"})
            EXPECT_TRUE(item(menu, QString::fromUtf8(title))->isEnabled()) << title;
    }
}

TEST_F(ProjectsPaneView, AToolsTooltipListsItsAccountsSortedAndTheLaunchAccount) {
    edit([&](ZumbrelConfig& config) { config.profiles.push_back(profile(Provider::codex, "alt")); });
    app->reloadConfig();
    // Its rule was stored with claude-work first, but the text lists claude-home, claude-work. It
    // is pinned to claude-work, which is therefore named as the launch account, where Codex shows
    // Auto.
    ProjectListRow& shown = row(0);
    EXPECT_EQ(shown.help(Provider::claude, true),
              QStringLiteral("Claude · only claude-home, claude-work · launches with claude-work"));
    EXPECT_EQ(shown.help(Provider::codex, false), QStringLiteral("Codex · all accounts · launches with Auto"));
    EXPECT_EQ(shown.toolAvatars().front()->toolTip(), PlainText::toolTipText(shown.help(Provider::claude, true)));
}

TEST_F(ProjectsPaneView, AClickReturnOrTheEditActionOpensThePageButTheMoreButtonDoesnt) {
    const std::vector<std::pair<const char*, std::function<void(ProjectListRow&)>>> ways = {
        {"click", [](ProjectListRow& r) {
             const QPointF at(20, 10);
             // A click is a press and a release at the same point. On release the left button is
             // the one that changed, but it is no longer among those held down, as with a real
             // mouse.
             QMouseEvent press(QEvent::MouseButtonPress, at, r.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QMouseEvent release(QEvent::MouseButtonRelease, at, r.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                 Qt::NoModifier);
             QApplication::sendEvent(&r, &press);
             QApplication::sendEvent(&r, &release);
         }},
        {"Return", [](ProjectListRow& r) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&r, &key);
         }},
        {"Space", [](ProjectListRow& r) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
             QApplication::sendEvent(&r, &key);
         }},
        {"Edit action", [](ProjectListRow& r) {
             // Goes the way of assistive technology: the row must present itself as a button with
             // a single action named "Edit", and carrying out that action must open the page.
             QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&r);
             ASSERT_NE(accessible, nullptr);
             EXPECT_EQ(accessible->role(), QAccessible::Button);
             ASSERT_NE(accessible->actionInterface(), nullptr);
             EXPECT_EQ(accessible->actionInterface()->actionNames(), QStringList{QStringLiteral("Edit")});
             accessible->actionInterface()->doAction(QStringLiteral("Edit"));
         }},
    };
    for (const auto& [what, activate] : ways) {
        SCOPED_TRACE(what);
        // Closes the page of the previous round, so that an open editor below can only come from
        // the way being tried. In the first round no page is open and the call changes nothing.
        pane->closePage();
        activate(row(2));
        ASSERT_NE(pane->editor(), nullptr);
        EXPECT_EQ(pane->editor()->registration(), (Project::Registration{named, start}));
        EXPECT_TRUE(pane->list()->isHidden());
    }
    pane->closePage();
    ASSERT_EQ(pane->page(), nullptr);
    // The menu opens instead; closed again, no page is open.
    QTimer::singleShot(50, [&] { row(0).moreMenu()->close(); });
    row(0).moreButton()->click();
    EXPECT_EQ(pane->page(), nullptr);
    EXPECT_FALSE(pane->list()->isHidden());
}

TEST_F(ProjectsPaneView, RequestsOpenTheirProjectReplacingAnOpenPageOrShowTheList) {
    app->requests().setProjectPageRequest(Project::Registration{folder, start});
    // The pane takes a request at once while it is shown, and clears it so that it isn't carried
    // out twice.
    EXPECT_EQ(app->requests().projectPageRequest(), std::nullopt);
    ASSERT_NE(pane->editor(), nullptr);
    ProjectEditorModel* first = pane->editor();
    // Unsaved edits don't hold up the next request: the page is replaced all the same.
    first->setName("unsaved");
    app->requests().setProjectPageRequest(Project::Registration{named, start});
    ASSERT_NE(pane->editor(), nullptr);
    EXPECT_EQ(pane->editor()->registration().path, named);
    // The project is gone meanwhile: the request is cleared and the list shows.
    app->requests().setProjectPageRequest(Project::Registration{named, start + 1s});
    EXPECT_EQ(app->requests().projectPageRequest(), std::nullopt);
    EXPECT_EQ(pane->editor(), nullptr);
    EXPECT_FALSE(pane->list()->isHidden());

    // A request made while no pane was shown is taken when one shows; so is the pane's own.
    pane.reset();
    app->requests().setProjectPageRequest(Project::Registration{named, start});
    ProjectsPane later(*app, false);
    // Building a pane doesn't take the waiting request. Only showing it does.
    EXPECT_EQ(later.editor(), nullptr);
    later.show();
    ASSERT_NE(later.editor(), nullptr);
    EXPECT_EQ(app->requests().projectPageRequest(), std::nullopt);
    // A registration handed to the constructor opens its page straight away, before the pane is
    // shown.
    ProjectsPane opening(*app, false, Project::Registration{folder, start});
    ASSERT_NE(opening.editor(), nullptr);
    EXPECT_EQ(opening.editor()->registration().path, folder);
}

// The pane follows the model in place: a row's open "···" menu and its tool's tooltip stay while
// usage data are written, another project changes, its own folder goes and a project before it
// is removed; the row is the same widget throughout and shows each change. A removed project
// takes its menu with it.
TEST_F(ProjectsPaneView, ARowKeepsItsMenuAndTooltipWhileTheModelChanges) {
    // A QPointer turns null when its object is destroyed. During the test these prove that the
    // widgets are still the same ones, and at the end that they are gone.
    const QPointer<ProjectListRow> shown = &row(2);
    const QPointer<QWidget> avatar = shown->toolAvatars().front();
    const QPointer<QMenu> menu = shown->moreMenu();
    // popup() returns at once, unlike exec(), so the model can change below while the menu stays
    // open.
    menu->popup(shown->moreButton()->mapToGlobal(QPoint(0, shown->moreButton()->height())));
    ASSERT_TRUE(menu->isVisible());
    QLayout* group = shown->parentWidget()->layout();
    // What the group shows, from top to bottom: each row by its project's name, a divider as "—".
    // (A view put into a shown group shows on the next turn of the event loop.)
    const auto listed = [&] {
        QCoreApplication::processEvents();
        QStringList names;
        // Goes by the layout, since its order is what the user sees. Hidden widgets and items
        // without a widget are left out.
        for (int i = 0; i < group->count(); ++i) {
            const QWidget* item = group->itemAt(i)->widget();
            if (item == nullptr || item->isHidden()) continue;
            const auto* project = dynamic_cast<const ProjectListRow*>(item);
            names << (project != nullptr ? QString::fromStdString(project->row().name) : QStringLiteral("—"));
        }
        return names;
    };

    measured(work, start - 1min);
    app->reloadState();
    // This changes the first project, not the one whose menu is open.
    edit([&](ZumbrelConfig& config) { config.projects.front().mapping[Provider::claude] = Mapping::makeProfile(home); });
    app->reloadConfig();
    EXPECT_EQ(row(0).help(Provider::claude, true),
              QStringLiteral("Claude · only claude-home, claude-work · launches with claude-home"));
    // Now the watched project itself changes, but only for Codex. Its second avatar gains the lock
    // and a new tooltip, while the Claude avatar before it has to remain the same widget.
    edit([&](ZumbrelConfig& config) { config.projects.back().rules[Provider::codex] = Rule::only({ProfileID("codex-main")}); });
    app->reloadConfig();
    EXPECT_EQ(&row(2), shown);
    EXPECT_EQ(shown->toolAvatars().at(0), avatar);
    EXPECT_EQ(avatar->toolTip(), PlainText::toolTipText(QStringLiteral("Claude · all accounts · launches with Auto")));
    EXPECT_TRUE(hasLockBadge(shown->toolAvatars().at(1)));
    EXPECT_EQ(shown->toolAvatars().at(1)->toolTip(),
              PlainText::toolTipText(QStringLiteral("Codex · only codex-main · launches with Auto")));
    EXPECT_TRUE(menu->isVisible());

    // The folder goes: the open menu can no longer reveal it.
    fs::remove_all(named);
    app->reloadState();
    measured(work, start);
    app->reloadState();
    EXPECT_EQ(shown->pathText()->text(), QStringLiteral("Folder not found · ") + QString::fromStdString(named));
    EXPECT_FALSE(shown->tile()->exists());
    EXPECT_FALSE(item(*menu, QString::fromStdString(testing::onThisSystem("Reveal in Finder", "Show in File Manager")))
                     ->isEnabled());
    EXPECT_TRUE(menu->isVisible());

    // A project above it goes and another comes: one divider between each two rows.
    edit([&](ZumbrelConfig& config) {
        // Index 1 is the project whose folder was missing from the start. Without it the watched
        // row moves from index 2 to 1, and the new project comes after it.
        config.projects.erase(config.projects.begin() + 1);
        config.projects.push_back(Project{.path = folder + "-2", .addedAt = start});
    });
    app->reloadConfig();
    EXPECT_EQ(listed(), (QStringList{"app", "—", "<b>x</b>", "—", "app-2"}));
    EXPECT_EQ(&row(1), shown);
    EXPECT_TRUE(menu->isVisible());

    // Index 1 is now the watched project, so this removes the row whose menu is still open.
    edit([&](ZumbrelConfig& config) { config.projects.erase(config.projects.begin() + 1); });
    app->reloadConfig();
    EXPECT_EQ(listed(), (QStringList{"app", "—", "app-2"}));
    // processEvents(), as used in listed(), doesn't carry out deferred deletions. They are sent by
    // hand so that the pointers can be checked right away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    EXPECT_TRUE(menu.isNull());
}

TEST_F(ProjectsPaneView, TheMenuCopiesThePathAndRemovesTheProjectAndTheRowFollowsThePointer) {
    ProjectListRow& shown = row(0);
    // trigger() runs the action without opening the menu.
    item(*shown.moreMenu(), QStringLiteral("Copy Path"))->trigger();
    EXPECT_EQ(pasted, std::vector{folder});
    EXPECT_EQ(app->toast().text(), "Path copied.");

    // The events are sent by hand, so the result doesn't depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&shown, &enter);
    EXPECT_TRUE(shown.hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&shown, &leave);
    EXPECT_FALSE(shown.hovered());

    // The removal finishes later, so the test waits for the row to go. Its widget goes with the
    // project, so shown must not be used after this.
    item(*shown.moreMenu(), QStringLiteral("Remove from Zumbrel…"))->trigger();
    ASSERT_TRUE(testing::spinUntil([&] { return pane->rows().size() == 2; }));
    // A new store reads the file itself, which proves that the project is gone from disk and not
    // just from the model.
    EXPECT_EQ(ConfigStore(paths).load().projects.size(), 2u);
    EXPECT_EQ(pane->editor(), nullptr);
}

}  // namespace
}  // namespace zumbrel
