/*
 * Checks the projects tab at two levels: a single tool line built straight from hand-made data,
 * and the whole tab over a real model reading configuration and usage files. Helpers turn menus
 * into lists of strings and views into images, so that the tests compare what a user would see.
 * The fixture writes accounts and projects to disk first, then opens a model whose outside actions
 * land in its own fields, then lays the tab out at a fixed width. Later changes to the files reach
 * the tab only after the model reloads them, and tests wait for the effect by spinning the event
 * loop.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QEnterEvent>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <optional>
#include <string>
#include <vector>

#include "app/kit/ElidedText.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/Theme.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/popover/ProjectsTab.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "app/support/Rendering.hpp"
#include "support/SystemText.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ToolLine = ProjectsViewModel::ToolLine;
using testing::spinUntil;

// The width for views laid out here, by place() and by the colour test. The expected width of the
// Add Folder row is derived from it too, so the two move together.
constexpr int width = PopoverView::panelWidth - 16;

// A menu's entries as their titles, "---" for a separator, "*" before one shown with a symbol
// (the checkmark, or the padlock of the disallowed entry), " [off]" after a disabled one.
std::vector<std::string> entries(const QMenu* menu) {
    // The marks are part of the compared string: a checked, enabled entry reads "*Auto (best
    // pick)", a disabled one without a symbol "Copy Path [off]". A test that expects a plain title
    // therefore also proves that the entry has no symbol and is enabled.
    std::vector<std::string> titles;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) titles.emplace_back("---");
        else
            titles.push_back((action->icon().isNull() ? "" : "*") + action->text().toStdString() +
                             (action->isEnabled() ? "" : " [off]"));
    }
    return titles;
}

// Looks an entry up by its bare title, without the "*" and " [off]" marks that entries() adds. The
// match is exact and the first one wins, so the count and percentage in a title must be spelled
// out by the caller.
QAction* entry(const QMenu* menu, const std::string& title) {
    for (QAction* action : menu->actions())
        if (action->text().toStdString() == title) return action;
    // A fatal ASSERT can't be used in a function that returns a value, so the missing title is
    // recorded as a non-fatal failure before returning null.
    ADD_FAILURE() << "no entry " << title;
    return nullptr;
}

// The view as drawn in light, without premultiplied alpha.
QImage drawn(QWidget& view) {
    // The scale of 2 makes the image twice the view's size in each direction, which mostOpaque()
    // repeats when it turns view coordinates into pixels. Without premultiplied alpha, a
    // half-transparent pixel keeps its own colour values instead of darkened ones.
    return testing::renderedIn(view, ColorScheme::light, 2).convertToFormat(QImage::Format_ARGB32);
}

// Whether some nearly opaque pixel of the view is close to `colour`.
bool drawsIn(QWidget& view, const QColor& colour) {
    const QImage image = drawn(view);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The alpha bound leaves out the soft edges of glyphs, and the tolerance allows for
            // rendering differences: for a red of 200, values from 171 to 229 pass. All three
            // channels have to match in the same pixel.
            if (pixel.alpha() > 200 && std::abs(pixel.red() - colour.red()) < 30 &&
                std::abs(pixel.green() - colour.green()) < 30 && std::abs(pixel.blue() - colour.blue()) < 30)
                return true;
        }
    return false;
}

// The highest opacity drawn inside `area` of the view.
int mostOpaque(QWidget& view, const QRect& area) {
    const QImage image = drawn(view);
    int most = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence the +
    // 1 before doubling. An area with top 10 and height 4 has bottom 13 and covers image rows 20
    // to 27.
    for (int y = area.top() * 2; y < (area.bottom() + 1) * 2; ++y)
        for (int x = area.left() * 2; x < (area.right() + 1) * 2; ++x) most = std::max(most, image.pixelColor(x, y).alpha());
    return most;
}

// Puts a child's rectangle in an ancestor's coordinates, so that views with different parents can
// be compared. The ancestor must really be above the child in the widget tree, as mapTo()
// requires.
QRect within(const QWidget* child, const QWidget* ancestor) {
    return QRect(child->mapTo(ancestor, QPoint(0, 0)), child->size());
}

// ---- The tool line on its own ------------------------------------------------------------------

ToolLine codexLine() {
    // The starting point that the cases alter: no mapping set, the first of two accounts resolved,
    // and nothing limited. Each option pairs an account with the note that its menu entry shows
    // after the dot.
    ToolLine line;
    line.provider = Provider::codex;
    line.resolved = ProfileID("codex-work");
    line.options = {{ProfileID("codex-work"), "75% left"}, {ProfileID("codex-home"), "no data"}};
    return line;
}

// One line with what its view should show. `lock` and `autoText` say whether those views exist at
// all, `account` is the label's text, and `menu` uses the notation of entries().
struct LineCase {
    const char* name;
    ToolLine line;
    bool lock;
    bool autoText;
    std::string account;
    std::vector<std::string> menu;
};

std::vector<LineCase> lineCases() {
    std::vector<LineCase> cases;
    cases.push_back({"auto", codexLine(), false, true, "codex-work",
                     {"*Auto (best pick)", "---", "codex-work · 75% left", "codex-home · no data"}});

    // The checkmark follows `mapping`, while the label follows `resolved` and the "auto →" text
    // follows `viaAuto`. All three are set here because the view is given the resolver's result
    // and is not expected to work it out.
    ToolLine mapped = codexLine();
    mapped.mapping = Mapping::makeProfile(ProfileID("codex-home"));
    mapped.resolved = ProfileID("codex-home");
    mapped.viaAuto = false;
    cases.push_back({"mapped", mapped, false, false, "codex-home",
                     {"Auto (best pick)", "---", "codex-work · 75% left", "*codex-home · no data"}});

    // The stored choice is no longer offered: nothing carries the checkmark, the label shows what
    // the resolver chose instead.
    ToolLine gone = codexLine();
    // Only the mapping changes, so `resolved` still names codex-work and the "auto →" text stays,
    // although the stored choice is a profile and not Auto.
    gone.mapping = Mapping::makeProfile(ProfileID("codex-old"));
    cases.push_back({"mapping not offered", gone, false, true, "codex-work",
                     {"Auto (best pick)", "---", "codex-work · 75% left", "codex-home · no data"}});

    ToolLine none = codexLine();
    // With nothing resolved, Auto keeps its checkmark and both accounts stay on offer. Only the
    // label changes, and the launch button is expected to be disabled.
    none.resolved.reset();
    cases.push_back({"no eligible account", none, false, true, "no eligible account",
                     {"*Auto (best pick)", "---", "codex-work · 75% left", "codex-home · no data"}});

    ToolLine limited = codexLine();
    // The view takes the number of accounts kept out from `disallowed`, not from the options: one
    // option is left here, yet the last entry counts two. The limit also renames the Auto entry
    // and brings the second separator.
    limited.options.resize(1);
    limited.limited = true;
    limited.disallowed = 2;
    cases.push_back({"limited, two kept out", limited, true, true, "codex-work",
                     {"*Auto (best of allowed)", "---", "codex-work · 75% left", "---",
                      "*2 accounts disallowed · Edit…"}});

    // The same line with a count of one, for the singular wording.
    limited.disallowed = 1;
    cases.push_back({"limited, one kept out", limited, true, true, "codex-work",
                     {"*Auto (best of allowed)", "---", "codex-work · 75% left", "---",
                      "*1 account disallowed · Edit…"}});
    return cases;
}

TEST(ToolLineView, LabelAndMenuFollowTheLine) {
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(::testing::Message() << c.name);
        // The three callbacks can stay empty because this test triggers no entry and clicks no
        // button.
        ToolLineView view(c.line, true, {}, {}, {});
        EXPECT_EQ(view.lock() != nullptr, c.lock);
        if (view.lock() != nullptr) {
            EXPECT_EQ(view.lock()->accessibleName(), QStringLiteral("Limited to some accounts"));
        }
        EXPECT_EQ(view.autoText() != nullptr, c.autoText);
        if (view.autoText() != nullptr) {
            EXPECT_EQ(view.autoText()->text(), QStringLiteral("auto →"));
        }
        EXPECT_EQ(view.accountText()->text().toStdString(), c.account);
        EXPECT_EQ(entries(view.mappingMenu()), c.menu);
        // The button has to own the very menu that was just checked, and InstantPopup opens it on
        // a press anywhere on the button, with no separate arrow to hit.
        EXPECT_EQ(view.mappingButton()->menu(), view.mappingMenu());
        EXPECT_EQ(view.mappingButton()->popupMode(), QToolButton::InstantPopup);
        EXPECT_EQ(view.launchButton()->isEnabled(), c.line.resolved.has_value());
    }
}

TEST(ToolLineView, AccountIsInTheWarningColourOnlyWhenNoneCanBeChosen) {
    ToolLine none = codexLine();
    none.resolved.reset();
    for (const ToolLine& line : {codexLine(), none}) {
        const bool resolved = line.resolved.has_value();
        SCOPED_TRACE(::testing::Message() << (resolved ? "resolved" : "none"));
        ToolLineView view(line, true, {}, {}, {});
        view.setFixedWidth(width);
        view.show();
        // Only the account text is searched, so the warning colour elsewhere in the line would not
        // count. The resolved line matters as much as the other: it proves that the colour is not
        // there all the time.
        EXPECT_EQ(drawsIn(*view.accountText(), Theme::warning(ColorScheme::light)), !resolved);
    }
}

TEST(ToolLineView, EachEntryAndTheLaunchButtonCallTheirAction) {
    std::vector<std::string> calls;
    ToolLine line = codexLine();
    // The limit is what puts the "Edit…" entry in the menu, and it is also why the Auto entry
    // below is looked up as "best of allowed".
    line.limited = true;
    line.disallowed = 1;
    ToolLineView view(
        line, true,
        [&](const Mapping& mapping) { calls.push_back(mapping.isAuto() ? "map(auto)" : "map(" + mapping.profile()->rawValue + ")"); },
        [&] { calls.emplace_back("launch"); }, [&] { calls.emplace_back("edit"); });
    entry(view.mappingMenu(), "codex-home · no data")->trigger();
    entry(view.mappingMenu(), "Auto (best of allowed)")->trigger();
    entry(view.mappingMenu(), "1 account disallowed · Edit…")->trigger();
    view.launchButton()->click();
    // The calls are expected in the order in which they were triggered, one each, so an entry that
    // calls the wrong action or calls twice fails here too.
    EXPECT_EQ(calls, (std::vector<std::string>{"map(codex-home)", "map(auto)", "edit", "launch"}));
    EXPECT_TRUE(view.launchButton()->toolTip().contains(QStringLiteral("Start Codex here in your terminal")));
    EXPECT_TRUE(view.mappingButton()->toolTip().contains(QStringLiteral("Which Codex account this folder uses")));
}

// ---- The tab over a model -------------------------------------------------------------------------

class ProjectsTabTest : public testing::ModelFixture {
protected:
    // The ports made in open() append to these, so they hold everything since the test began. A
    // test that causes a second copy waits for a size of 2.
    std::vector<std::string> revealed;
    std::vector<std::string> pasted;
    int settingsOpened = 0;
    // The folder panel, as each test sets it.
    std::function<QFuture<std::vector<QString>>()> pickFolders = [] {
        // An empty list stands for a panel closed without choosing a folder.
        return QtFuture::makeReadyFuture(std::vector<QString>());
    };

    // Records an active account of any tool together with its folder. The tests then know it by
    // the tool's name and the slug, such as "codex-b". Once a model is open, it learns of the
    // account only through reloadConfig().
    void account(Provider provider, const std::string& slug) {
        const fs::path folder = paths.profiles() / std::string(provider::cliName(provider)) / slug;
        fs::create_directories(folder);
        auto profile = Profile::make(provider, slug, slug, ProfileHome::makePath(folder.string()), ProfileState::active,
                                     false, start);
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(profile); });
    }

    // A project in ~/code/<name>; its folder is made unless `exists` is false.
    Project project(const std::string& name, bool exists = true) {
        // The tests expect this folder to be shown as "~/code/<name>". The project is only built
        // here, so that a test can set its rules before store() writes it.
        const fs::path folder = dir / "user" / "code" / name;
        if (exists) fs::create_directories(folder);
        Project p;
        p.path = folder.string();
        p.addedAt = start;
        return p;
    }

    // Appends, so the order of the store() calls is the order of the tab's sections, which the
    // tests rely on when they pick a section by index.
    void store(const Project& p) {
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.projects.push_back(p); });
    }

    // Opens the model on what has been written so far, so accounts, projects and settings come
    // first. The ports point back into the fixture, which therefore has to outlive the model; a
    // local variable in the test body does.
    std::unique_ptr<AppModel> open() {
        AppModel::Ports ports;
        ports.reveal = [this](const std::string& path) { revealed.push_back(path); };
        ports.launching.writePasteboard = [this](const std::string& text) { pasted.push_back(text); };
        // The field is read when the panel is asked for, not when the port is made, so a test may
        // replace `pickFolders` after open().
        ports.pickFolders = [this] { return pickFolders(); };
        auto app = model(ports);
        app->requests().setOpenSettings([this] { ++settingsOpened; });
        return app;
    }

    static void place(QWidget& view) {
        view.setFixedWidth(width);
        view.show();
        view.adjustSize();
    }
};

TEST_F(ProjectsTabTest, WithoutProjectsTheEmptyStateComesAboveAddFolder) {
    auto app = open();
    int asked = 0;
    pickFolders = [&] {
        ++asked;
        return QtFuture::makeReadyFuture(std::vector<QString>{});
    };
    ProjectsTab tab(*app);
    place(tab);
    ASSERT_NE(tab.emptyState(), nullptr);
    EXPECT_TRUE(tab.sections().empty());
    std::vector<QString> texts;
    for (const QLabel* label : tab.emptyState()->findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("No projects yet"),
                                           QStringLiteral("Add a folder to choose which account each tool uses there.")}));
    EXPECT_LE(tab.emptyState()->geometry().bottom(), tab.addFolder()->geometry().top());
    EXPECT_EQ(tab.addFolder()->button()->label()->accessibleName(), QStringLiteral("Add Folder"));
    EXPECT_EQ(tab.addFolder()->width(), width - 16);

    tab.addFolder()->button()->click();
    // The request for folders may come after click() returns, so the test spins until it has been
    // made once.
    EXPECT_TRUE(spinUntil([&] { return asked == 1; }));

    // The popover's band holds the tab.
    PopoverView popover(*app, false);
    EXPECT_NE(dynamic_cast<ProjectsTab*>(popover.projectsContent()), nullptr);
}

TEST_F(ProjectsTabTest, AFolderThatIsGoneWarnsAndCannotBeRevealedOrLaunchedButStillMaps) {
    add("work");
    add("home");
    measured("work", start - 1min, 0.25);
    store(project("site"));
    // Its folder is never created, which is the only way in which it differs from "site" and so
    // the cause of every difference checked below.
    store(project("old", false));
    auto app = open();
    ProjectsTab tab(*app);
    place(tab);
    ASSERT_EQ(tab.sections().size(), 2U);
    EXPECT_EQ(tab.emptyState(), nullptr);

    const std::string reveal = testing::onThisSystem("Reveal in Finder", "Show in File Manager");
    for (ProjectSection* section : tab.sections()) {
        const bool exists = section->row().exists;
        SCOPED_TRACE(::testing::Message() << section->row().name);
        const std::string display = "~/code/" + section->row().name;
        EXPECT_EQ(section->pathView()->text().toStdString(), (exists ? "" : "Folder not found · ") + display);
        EXPECT_EQ(section->nameView()->text().toStdString(), exists ? "SITE" : "OLD");
        EXPECT_EQ(drawsIn(*section->pathView(), Theme::warning(ColorScheme::light)), !exists);
        EXPECT_EQ(entries(section->moreMenu()),
                  (std::vector<std::string>{exists ? reveal : reveal + " [off]", "Copy Path", "---",
                                            "Remove from Zumbrel"}));
        ASSERT_EQ(section->lines().size(), 1U);
        ToolLineView* claude = section->lines().front();
        EXPECT_EQ(claude->accountText()->text(), QStringLiteral("claude-work"));
        EXPECT_EQ(claude->launchButton()->isEnabled(), exists);
        EXPECT_TRUE(claude->mappingButton()->isEnabled());
        EXPECT_EQ(entries(claude->mappingMenu()),
                  (std::vector<std::string>{"*Auto (best pick)", "---", "claude-work · 75% left",
                                            "claude-home · no data"}));
    }

    // The faded launch button: its play mark at about a third of the opacity of a working one.
    const auto markOpacity = [](ToolLineView* line) {
        // Measured in the whole line and not in the button alone, so that a fade applied while the
        // button is drawn into its parent is counted.
        return mostOpaque(*line, within(line->launchButton(), line));
    };
    const int working = markOpacity(tab.sections()[0]->lines().front());
    const int faded = markOpacity(tab.sections()[1]->lines().front());
    // Guards the division below, and shows that the working button draws something at all.
    ASSERT_GT(working, 0);
    // With a working mark at full opacity, 255, the faded one may lie between 74 and 104.
    EXPECT_NEAR(static_cast<double>(faded) / working, 0.35, 0.06);

    // Mapping still works for the missing folder.
    entry(tab.sections()[1]->lines().front()->mappingMenu(), "claude-home · no data")->trigger();
    // Saving the choice and updating the tab can take some turns of the event loop. The sections
    // are fetched anew each time, and their number is checked before the index is used.
    ASSERT_TRUE(spinUntil([&] {
        return tab.sections().size() == 2 &&
               tab.sections()[1]->lines().front()->line().mapping == Mapping::makeProfile(ProfileID("claude-home"));
    }));
    EXPECT_EQ(app->actionError(), std::nullopt);
    EXPECT_EQ(tab.sections()[1]->lines().front()->accountText()->text(), QStringLiteral("claude-home"));
}

// Nothing tells the model when a folder outside its home goes: the tab looks again as it appears.
TEST_F(ProjectsTabTest, AFolderThatWentWhileTheTabWasAwayShowsAsGoneWhenItAppears) {
    add("work");
    measured("work", start - 1min);
    const Project site = project("site");
    store(site);
    auto app = open();
    ProjectsTab tab(*app);
    place(tab);
    ASSERT_EQ(tab.sections().size(), 1U);
    EXPECT_TRUE(tab.sections().front()->lines().front()->launchButton()->isEnabled());

    tab.hide();
    fs::remove(site.path);
    // There is no spinning after this: the row and its launch button must already be right when
    // show() returns.
    tab.show();
    ASSERT_EQ(tab.sections().size(), 1U);
    EXPECT_FALSE(tab.sections().front()->row().exists);
    EXPECT_FALSE(tab.sections().front()->lines().front()->launchButton()->isEnabled());
}

TEST_F(ProjectsTabTest, AProjectLimitingCodexShowsTheLockAndCountsWhatItKeepsOut) {
    add("work");
    for (const char* slug : {"a", "b", "c"}) account(Provider::codex, slug);
    Project limited = project("client");
    // Of the three Codex accounts only b is allowed, so a and c make up the "2 accounts
    // disallowed". The 0.4 used of b becomes "60% left" in the menu.
    limited.rules[Provider::codex] = Rule::only({ProfileID("codex-b")});
    // A Claude account exists, but the tool is off here, which is why the section has a single
    // line.
    limited.rules[Provider::claude] = Rule::off();
    store(limited);
    measured(ProfileID("codex-b"), start - 1min, 0.4);
    // Every tool off: the header over an empty card.
    Project off = project("archive");
    off.rules = {{Provider::claude, Rule::off()}, {Provider::codex, Rule::off()}};
    store(off);
    auto app = open();
    ProjectsTab tab(*app);
    place(tab);
    ASSERT_EQ(tab.sections().size(), 2U);

    ProjectSection* client = tab.sections()[0];
    ASSERT_EQ(client->lines().size(), 1U);
    ToolLineView* codex = client->lines().front();
    ASSERT_NE(codex->lock(), nullptr);
    EXPECT_LT(within(codex->lock(), codex).left(), within(codex->accountText(), codex).left());
    EXPECT_EQ(codex->accountText()->text(), QStringLiteral("codex-b"));
    EXPECT_EQ(entries(codex->mappingMenu()),
              (std::vector<std::string>{"*Auto (best of allowed)", "---", "codex-b · 60% left", "---",
                                        "*2 accounts disallowed · Edit…"}));

    // The count's entry opens the project's page in the settings window.
    entry(codex->mappingMenu(), "2 accounts disallowed · Edit…")->trigger();
    EXPECT_EQ(app->requests().projectPageRequest(), limited.registration());
    EXPECT_EQ(settingsOpened, 1);

    ProjectSection* archive = tab.sections()[1];
    EXPECT_TRUE(archive->lines().empty());
    EXPECT_LT(within(archive->nameView(), archive).bottom(), within(archive->card(), archive).top());
}

TEST_F(ProjectsTabTest, TheMoreMenuShowsOnlyUnderThePointerAndMovesNothing) {
    add("work");
    store(project("site"));
    auto app = open();
    // The first round starts without a hover, and the second names the project to the tab as
    // already hovered. The same checks run on both, so only the button's visibility at rest may
    // differ.
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (preview ? "preview hover" : "pointer"));
        ProjectsTab tab(*app, preview ? std::optional<std::string>((dir / "user" / "code" / "site").string())
                                      : std::nullopt);
        place(tab);
        ASSERT_EQ(tab.sections().size(), 1U);
        ProjectSection* section = tab.sections().front();
        // The places of the four parts, compared before, during and after the hover. A button that
        // took up room only while shown would shift the path or the card and fail the comparison.
        const auto where = [&] {
            return std::vector<QRect>{within(section->nameView(), section), within(section->pathView(), section),
                                      within(section->moreButton(), section), within(section->card(), section)};
        };
        const std::vector<QRect> before = where();
        // Visibility is judged by what is drawn, because the button keeps its place in the layout
        // even when nothing of it shows.
        const bool shownBefore = mostOpaque(*section, within(section->moreButton(), section)) > 0;
        EXPECT_EQ(shownBefore, preview);
        EXPECT_EQ(section->moreButton()->toolTip(), QStringLiteral("More"));

        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        // The event is sent straight to the section, so the result doesn't depend on where the
        // real pointer is.
        QApplication::sendEvent(section, &enter);
        EXPECT_TRUE(section->hovering());
        EXPECT_GT(mostOpaque(*section, within(section->moreButton(), section)), 0);
        EXPECT_EQ(where(), before);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(section, &leave);
        EXPECT_EQ(mostOpaque(*section, within(section->moreButton(), section)) > 0, preview);
        EXPECT_EQ(where(), before);
    }
}

// The tab follows the model in place: a menu open on a project stays open, on the same section
// and line, while new usage arrives, another project's rule changes, its own choice changes, a
// tool gets a line and a project before it goes; it goes only with its own project.
TEST_F(ProjectsTabTest, AMenuOpenOnAProjectStaysOpenWhileTheModelChanges) {
    add("work");
    add("home");
    measured("work", start - 1min, 0.25);
    store(project("blog"));
    store(project("site"));
    auto app = open();
    ProjectsTab tab(*app);
    place(tab);
    ASSERT_EQ(tab.sections().size(), 2U);
    // QPointer turns null when its object is destroyed. Until the end it proves that the same
    // section is still in use, and at the end that it is gone.
    const QPointer<ProjectSection> site = tab.sections()[1];
    ASSERT_EQ(site->lines().size(), 1U);
    const QPointer<ToolLineView> claude = site->lines().front();
    const auto sectionOf = [&](const std::string& name) -> ProjectSection* {
        for (ProjectSection* section : tab.sections())
            if (section->row().name == name) return section;
        return nullptr;
    };
    // Edits the configuration on disk as another writer would, finding the project by its folder's
    // name, and then has the model read it again.
    const auto changeProject = [&](const std::string& name, const std::function<void(Project&)>& change) {
        ConfigStore(paths).update([&](ZumbrelConfig& c) {
            for (Project& p : c.projects)
                if (fs::path(p.path).filename() == name) change(p);
        });
        app->reloadConfig();
    };

    // The "…" menu, while usage arrives and another project is limited to one account.
    QMenu* more = site->moreMenu();
    // popup() returns at once, where exec() would wait for the menu to close and leave no chance
    // to change the model under it.
    more->popup(site->moreButton()->mapToGlobal(QPoint(0, site->moreButton()->height())));
    ASSERT_TRUE(more->isVisible());
    measured("work", start - 1s, 0.5);
    app->reloadState();
    changeProject("blog", [](Project& p) { p.rules[Provider::claude] = Rule::only({ProfileID("claude-work")}); });
    // The lock on the other project shows that the change has reached the tab. Only then does it
    // mean something that the site's section and menu are unchanged.
    ASSERT_TRUE(spinUntil([&] { return sectionOf("blog")->lines().front()->lock() != nullptr; }));
    EXPECT_EQ(sectionOf("site"), site);
    EXPECT_TRUE(more->isVisible());
    more->close();

    // The account menu, while usage arrives, then the project's own choice changes.
    const QPointer<QMenu> accounts = claude->mappingMenu();
    accounts->popup(claude->mappingButton()->mapToGlobal(QPoint(0, claude->height())));
    ASSERT_TRUE(accounts->isVisible());
    measured("work", start, 0.9);
    app->reloadState();
    // Index 2 is the first account, after Auto and the separator. With 0.9 used, it reads "10%
    // left", so the open menu itself was updated and not replaced by a new one.
    ASSERT_TRUE(spinUntil([&] { return entries(accounts).at(2) == "claude-work · 10% left"; }));
    EXPECT_TRUE(accounts->isVisible());
    changeProject("site", [](Project& p) { p.mapping[Provider::claude] = Mapping::makeProfile(ProfileID("claude-home")); });
    ASSERT_TRUE(spinUntil([&] { return claude->accountText()->text() == QStringLiteral("claude-home"); }));
    EXPECT_EQ(entries(accounts), (std::vector<std::string>{"Auto (best pick)", "---", "claude-work · 10% left",
                                                           "*claude-home · no data"}));
    EXPECT_EQ(claude->autoText(), nullptr);
    EXPECT_TRUE(accounts->isVisible());

    // A Codex account gives every project a second line under the first; the blog goes and the
    // site moves up.
    account(Provider::codex, "main");
    app->reloadConfig();
    ASSERT_TRUE(spinUntil([&] { return site->lines().size() == 2; }));
    EXPECT_EQ(site->lines().front(), claude);
    EXPECT_EQ(site->lines().back()->line().provider, Provider::codex);
    EXPECT_LT(within(claude, site).bottom(), within(site->lines().back(), site).top());
    // The first project is the blog, since it was stored first.
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.projects.erase(c.projects.begin()); });
    app->reloadConfig();
    ASSERT_TRUE(spinUntil([&] { return tab.sections().size() == 1; }));
    EXPECT_EQ(tab.sections().front(), site);
    EXPECT_TRUE(accounts->isVisible());
    EXPECT_EQ(claude->mappingMenu(), accounts);

    // Removed, the project takes its menu with it.
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.projects.clear(); });
    app->reloadConfig();
    ASSERT_TRUE(spinUntil([&] { return tab.emptyState() != nullptr; }));
    EXPECT_TRUE(tab.sections().empty());
    // Carries out deletions that are still queued. Removed widgets may be waiting for theirs, and
    // the pointers below turn null only once the objects are destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(site.isNull());
    EXPECT_TRUE(claude.isNull());
    EXPECT_TRUE(accounts.isNull());
}

TEST_F(ProjectsTabTest, EveryEntryOfTheMoreMenuAndTheLaunchButtonReachTheModel) {
    add("work");
    measured("work", start - 1min);
    const Project site = project("site");
    store(site);
    // Makes a launch write its command to the pasteboard port instead of opening a terminal. It is
    // set before open(), so the model starts with it.
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.terminal = TerminalPreference::copy; });
    auto app = open();
    ProjectsTab tab(*app);
    place(tab);
    ASSERT_EQ(tab.sections().size(), 1U);
    ProjectSection* section = tab.sections().front();

    entry(section->moreMenu(), testing::onThisSystem("Reveal in Finder", "Show in File Manager"))->trigger();
    EXPECT_EQ(revealed, std::vector<std::string>{site.path});

    entry(section->moreMenu(), "Copy Path")->trigger();
    EXPECT_EQ(pasted, std::vector<std::string>{site.path});
    EXPECT_EQ(app->toast().text(), std::optional<std::string>("Path copied."));

    // The launch copies here (the terminal preference), naming the project.
    section->lines().front()->launchButton()->click();
    // "Copy Path" has already left one text, so the launch command is the second. Unlike that
    // entry, the launch may finish after the click returns, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return pasted.size() == 2; }));
    EXPECT_NE(pasted.back().find(site.path), std::string::npos) << pasted.back();
    EXPECT_EQ(app->toast().text(),
              std::optional<std::string>("Launch command for site copied. Paste it in a terminal."));

    entry(section->moreMenu(), "Remove from Zumbrel")->trigger();
    ASSERT_TRUE(spinUntil([&] { return tab.emptyState() != nullptr; }));
    EXPECT_TRUE(app->config().projects.empty());
    // Removing a project takes it out of the configuration only; its folder on disk has to
    // survive.
    EXPECT_TRUE(fs::exists(site.path));
}

}  // namespace
}  // namespace zumbrel
