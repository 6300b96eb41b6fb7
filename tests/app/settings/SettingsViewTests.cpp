/*
 * Drives a real SettingsView against a fixture's AppModel and checks which section it selects,
 * which pane it makes for it and how it looks. The fixture hands the view a table of factories
 * that record every pane they make, so a test can tell a switch from a rebuild by counting.
 * Selection is driven from two sides, by clicks on sidebar rows and by requests set on the model,
 * which the view hears through signals. Requests set before the view is shown decide its first
 * section; later ones switch it at once, unless a dialog is open. The last tests cover quitting
 * and keeping the section over closing and opening the window.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/QuitKeys.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/platform/PopoverWindow.hpp"
#include "app/settings/SettingsPlacement.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "app/support/Rendering.hpp"

namespace zumbrel {
namespace {

using Section = SettingsView::Section;
using testing::spinUntil;

// A press and release of the left button at `point` of `widget`.
void clickAt(QWidget* widget, QPoint point) {
    // The same local point serves for both events, so the button sees the release inside itself
    // and counts it as a click.
    const QPointF inside(point);
    // The fourth argument is the button that caused the event and the fifth the buttons held after
    // it, so the left button is named twice in the press but is no longer held in the release.
    QMouseEvent press(QEvent::MouseButtonPress, inside, widget->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so a caller can check the effect of the click on its
    // next line without running the event loop.
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

// Panes that say which section they were made for; each making is recorded.
struct Made {
    Section section;
    // What the view passed to the factory, which is false for General and true for Polling.
    bool scrollable;
    // Not owned, and not cleared when the view replaces the pane, so compare the address but don't
    // use an older entry as a widget.
    QWidget* pane;
};

// Holds the model, the record of panes made and the count of quits that the tests share. The
// factories and the quit handler capture `this`, so a view must be gone before its fixture; the
// tests see to it by keeping views as locals.
class SettingsViewTest : public testing::ModelFixture {
public:
    // The views take this model by reference. It also carries the requests, so a request left set
    // by one view is still pending for the next one in the same test.
    std::unique_ptr<AppModel> app = model();
    std::vector<Made> made;
    // Run on each pane just made, for panes that act on the model.
    std::function<void(Section, QWidget*)> onMade;

    // Builds the factory table the view picks from. A section in `without` gets no entry at all,
    // which is how a test reaches the view's handling of a section that has no pane.
    SettingsView::Panes panes(std::vector<Section> without = {}) {
        SettingsView::Panes table;
        for (const Section section : SettingsView::allSections) {
            if (std::find(without.begin(), without.end(), section) != without.end()) continue;
            table[section] = [this, section](AppModel&, bool scrollable) {
                // Handed over without a parent; the fixture doesn't delete it.
                auto* pane = new QWidget;
                // The name lets a test ask the pane on display which section it belongs to, apart
                // from what the view reports as selected.
                pane->setObjectName(SettingsView::rawValue(section));
                // Recorded before the callback runs, so `made` stays in order of making even if
                // the callback leads to another pane.
                made.push_back({section, scrollable, pane});
                if (onMade) onMade(section, pane);
                return pane;
            };
        }
        return table;
    }

    // The usual start of a test: a view over the recording table, already shown. Requests to be
    // treated as pending at first showing must be set before this call, and hooks such as `onMade`
    // too if they are to see the first pane.
    std::unique_ptr<SettingsView> shown(std::vector<Section> without = {}) {
        auto view = std::make_unique<SettingsView>(*app, panes(std::move(without)));
        view->quit = [this] { ++quits; };
        // Above the minimum of 820 by 560, so the size is taken as given.
        view->resize(900, 640);
        view->show();
        return view;
    }

    // Counts every pane made for the section since `made` was last cleared, including panes that
    // have been replaced since.
    int madeFor(Section section) const {
        return static_cast<int>(std::count_if(made.begin(), made.end(), [&](const Made& m) { return m.section == section; }));
    }

    // Carries no details, so two of these requests have the same content; a test uses that to
    // check that a repeated one still switches.
    void requestCommandLine() { app->requests().setCommandLineRequest(WindowRequests::CommandLineRequest{}); }
    void requestProject(const std::string& path) {
        app->requests().setProjectPageRequest(Project::Registration{path, start});
    }

    // Raised only by views from shown(). A view built by hand in a test has no handler that counts
    // here.
    int quits = 0;
};

TEST_F(SettingsViewTest, FirstShowingWithoutARequestShowsGeneralHighlighted) {
    auto view = shown();
    EXPECT_EQ(view->section(), Section::general);
    // One pane only, as the other sections get theirs when they are selected. It is an ASSERT
    // because the next lines index the vector.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].section, Section::general);
    EXPECT_FALSE(made[0].scrollable) << "General takes the whole detail area itself";
    EXPECT_EQ(view->pane(), made[0].pane);

    // Nine rows in sidebar order, with their titles.
    const QStringList titles{"General", "Profiles", "Projects", "Launch", "Notifications",
                             "Menu Bar", "Polling", "Command Line", "About"};
    // One less than the smallest possible top, so a first row at y 0 still passes the strict
    // comparison.
    int previousTop = -1;
    for (std::size_t index = 0; index < SettingsView::allSections.size(); ++index) {
        QAbstractButton* row = view->row(SettingsView::allSections[index]);
        ASSERT_NE(row, nullptr);
        // The index serves both lists, so a section added to allSections needs its title at the
        // same position here.
        EXPECT_EQ(row->text(), titles[static_cast<int>(index)]);
        EXPECT_GT(row->y(), previousTop);
        previousTop = row->y();
    }

    // The selected row is violet with a white title in both schemes; the others are not.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(::testing::Message() << (scheme == ColorScheme::dark ? "dark" : "light"));
        // The points below are in the view's coordinates and are used as pixel positions, which
        // needs one pixel for one unit.
        const QImage image = testing::renderedIn(*view, scheme, 1);
        const QColor violet = Theme::violet(scheme);
        // Maps a spot 12 from the row's right edge and halfway down it into the view's
        // coordinates, since the image shows the whole view and not the row.
        const auto rowPoint = [&](Section section) {
            QAbstractButton* row = view->row(section);
            // Right of the title, on the row's ground.
            return row->mapTo(view.get(), QPoint(row->width() - 12, row->height() / 2));
        };
        const QColor selected = image.pixelColor(rowPoint(Section::general));
        // A difference of up to 3 per channel is allowed for the violet, while the unselected row
        // only has to differ from the selected one.
        EXPECT_NEAR(selected.red(), violet.red(), 3);
        EXPECT_NEAR(selected.blue(), violet.blue(), 3);
        EXPECT_NE(image.pixelColor(rowPoint(Section::polling)), selected);
    }
}

TEST_F(SettingsViewTest, SidebarGroundFollowsTheScheme) {
    auto view = shown();
    // Below the rows, above the Quit block: the sidebar's own ground at 92 % opacity.
    const QPoint ground(SettingsView::sidebarWidth / 2, view->row(Section::about)->geometry().bottom() + 40);
    const QImage light = testing::renderedIn(*view, ColorScheme::light, 1);
    const QImage dark = testing::renderedIn(*view, ColorScheme::dark, 1);
    // `ground` was worked out from geometry(), which is relative to the row's parent, so it hits
    // the right pixel only while the sidebar starts at the view's top left corner.
    const QColor lightGround = light.pixelColor(ground);
    const QColor darkGround = dark.pixelColor(ground);
    // With 8 bits for alpha, 0.92 can't be met exactly: 0.92 of 255 is 234.6, and 235 reads back
    // as about 0.9216. The margin of 0.01 takes that in.
    EXPECT_NEAR(lightGround.alphaF(), 0.92, 0.01);
    EXPECT_NEAR(darkGround.alphaF(), 0.92, 0.01);
    EXPECT_NEAR(lightGround.red(), 242, 2);
    EXPECT_NEAR(lightGround.blue(), 246, 2);
    // The light ground leans to blue, about 242 against 246, while the dark one is a neutral 41 in
    // both channels.
    EXPECT_LT(lightGround.red(), lightGround.blue());
    EXPECT_NEAR(darkGround.red(), 41, 2);
    EXPECT_EQ(darkGround.red(), darkGround.blue());
}

TEST_F(SettingsViewTest, ExtraRoomGoesToTheDetailArea) {
    auto view = shown();
    EXPECT_EQ(view->minimumSize(), QSize(820, 560));
    // From the first size to the second the view grows by 500 in width and 260 in height, and the
    // sidebar's width must not change.
    for (const QSize size : {QSize(900, 640), QSize(1400, 900)}) {
        view->resize(size);
        // Lets pending layout work run before the widths are read.
        QApplication::processEvents();
        EXPECT_EQ(view->row(Section::general)->parentWidget()->width(), SettingsView::sidebarWidth);
        // One pixel of the width belongs to neither the sidebar nor the pane.
        EXPECT_EQ(view->pane()->width(), size.width() - SettingsView::sidebarWidth - 1);
        EXPECT_EQ(view->pane()->height(), size.height());
    }
}

// The requests already pending when the view is first shown: the last in the order add account,
// project page, command line, usage sheet decides, and only its pane is made.
TEST_F(SettingsViewTest, PendingRequestsAtFirstShowingLastInOrderWins) {
    // The flags say which requests are pending when the view appears; `expected` is the section of
    // the last one set in the order given above.
    struct Case {
        const char* name;
        bool add, project, commandLine, usage;
        Section expected;
    };
    const std::vector<Case> cases = {
        {"add account", true, false, false, false, Section::profiles},
        {"project page", false, true, false, false, Section::projects},
        {"command line", false, false, true, false, Section::commandLine},
        {"usage sheet", false, false, false, true, Section::general},
        {"add account and project", true, true, false, false, Section::projects},
        {"add account and command line", true, false, true, false, Section::commandLine},
        {"all four", true, true, true, true, Section::general},
        {"all but the usage sheet", true, true, true, false, Section::commandLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        // The fixture serves all the cases, so without this the count of one below would fail from
        // the second case on.
        made.clear();
        // Each request is written in every case, also when it is to be absent, because the
        // requests live in the model and would otherwise carry over from the case before.
        app->requests().setAddProfileRequest(c.add ? std::optional(WindowRequests::AddProfileRequest{}) : std::nullopt);
        app->requests().setProjectPageRequest(c.project ? std::optional(Project::Registration{"/work/site", start})
                                                        : std::nullopt);
        app->requests().setCommandLineRequest(c.commandLine ? std::optional(WindowRequests::CommandLineRequest{})
                                                            : std::nullopt);
        app->requests().setUsageSheetRequested(c.usage);
        // The view goes at the end of each round, so the requests set for the next case don't
        // reach it.
        auto view = shown();
        EXPECT_EQ(view->section(), c.expected);
        // A single pane shows that the losing requests were not first opened and then replaced.
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].section, c.expected);
    }
}

// Requests arriving while the view is up, each step followed by the section it leaves selected.
TEST_F(SettingsViewTest, RequestsWhileShownSelectTheirSection) {
    // One action and the section that must be selected right after it. `act` gets the fixture for
    // requests and the view for clicks.
    struct Step {
        const char* what;
        std::function<void(SettingsViewTest&, SettingsView&)> act;
        Section expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Stands for the user leaving a section through its sidebar row, which must hold until a new
    // request comes.
    const auto user = [](Section section) {
        return [section](SettingsViewTest&, SettingsView& view) { view.row(section)->click(); };
    };
    const auto commandLine = [](SettingsViewTest& t, SettingsView&) { t.requestCommandLine(); };
    // Differs from the next request in provider and name, so putting one in place of the other is
    // a real change of value.
    const auto addAccount = [](SettingsViewTest& t, SettingsView&) {
        t.app->requests().setAddProfileRequest(WindowRequests::AddProfileRequest{Provider::claude, "work"});
    };
    const auto otherAddAccount = [](SettingsViewTest& t, SettingsView&) {
        t.app->requests().setAddProfileRequest(WindowRequests::AddProfileRequest{Provider::codex, std::nullopt});
    };
    const auto clearAddAccount = [](SettingsViewTest& t, SettingsView&) {
        t.app->requests().setAddProfileRequest(std::nullopt);
    };
    // The kinds of request differ when one is still pending. A new command-line or project-page
    // request selects its section again, but an add-account request does so only if none was
    // pending: "replaced" stays on Polling, and only after "cleared" does the next request select
    // Profiles. Clearing a request leaves the selection where the user put it.
    const std::vector<Case> cases = {
        {"two command-line requests, never cleared",
         {{"request", commandLine, Section::commandLine},
          {"user moves", user(Section::launch), Section::launch},
          {"request again", commandLine, Section::commandLine}}},
        {"an add-account request replacing one not yet cleared",
         {{"request", addAccount, Section::profiles},
          {"user moves", user(Section::polling), Section::polling},
          {"replaced", otherAddAccount, Section::polling},
          {"cleared", clearAddAccount, Section::polling},
          {"request again", addAccount, Section::profiles}}},
        {"project pages",
         {{"request", [](SettingsViewTest& t, SettingsView&) { t.requestProject("/work/site"); }, Section::projects},
          {"user moves", user(Section::about), Section::about},
          {"another project", [](SettingsViewTest& t, SettingsView&) { t.requestProject("/work/api"); },
           Section::projects},
          {"user moves", user(Section::general), Section::general},
          {"cleared", [](SettingsViewTest& t, SettingsView&) { t.app->requests().setProjectPageRequest(std::nullopt); },
           Section::general}}},
        {"the usage sheet",
         {{"user moves", user(Section::menuBar), Section::menuBar},
          {"request", [](SettingsViewTest& t, SettingsView&) { t.app->requests().setUsageSheetRequested(true); },
           Section::general},
          {"user moves", user(Section::notifications), Section::notifications},
          {"cleared", [](SettingsViewTest& t, SettingsView&) { t.app->requests().setUsageSheetRequested(false); },
           Section::notifications}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        // Withdraws what the last case left, so each view starts on General with nothing pending.
        app->requests().setAddProfileRequest(std::nullopt);
        app->requests().setProjectPageRequest(std::nullopt);
        app->requests().setCommandLineRequest(std::nullopt);
        app->requests().setUsageSheetRequested(false);
        auto view = shown();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(::testing::Message() << step.what);
            step.act(*this, *view);
            EXPECT_EQ(view->section(), step.expected);
            // Checks the pane on display as well as the reported section, so the two can't drift
            // apart.
            EXPECT_EQ(view->pane()->objectName(), SettingsView::rawValue(step.expected));
        }
    }
}

TEST_F(SettingsViewTest, APaneConsumingARequestInTheSameEmissionStillSwitches) {
    // One that hears the request before the view does answers it at once; so does the pane the
    // request asks for, as soon as it is made.
    QObject consumer;
    // Connected before the view exists, and Qt calls slots in the order they were connected, so
    // the request is already cleared when the view hears of it. The view must still switch. The
    // condition keeps the slot from answering its own clearing.
    QObject::connect(&app->requests(), &WindowRequests::commandLineRequestChanged, &consumer, [this] {
        if (app->requests().commandLineRequest()) app->requests().setCommandLineRequest(std::nullopt);
    });
    QObject::connect(&app->requests(), &WindowRequests::addProfileRequestChanged, &consumer, [this] {
        if (app->requests().addProfileRequest()) app->requests().setAddProfileRequest(std::nullopt);
    });
    // Clears the request while the view is still in the middle of making the pane for it.
    // General's pane comes through here first and is left alone.
    onMade = [this](Section section, QWidget*) {
        if (section == Section::projects && app->requests().projectPageRequest())
            app->requests().setProjectPageRequest(std::nullopt);
    };
    auto view = shown();
    requestCommandLine();
    EXPECT_EQ(view->section(), Section::commandLine);
    EXPECT_FALSE(app->requests().commandLineRequest());

    requestProject("/work/site");
    EXPECT_EQ(view->section(), Section::projects);
    EXPECT_FALSE(app->requests().projectPageRequest());
    // Clearing the request during the switch must not start a second one.
    EXPECT_EQ(madeFor(Section::projects), 1);

    // Each answered add-account request is a new one.
    for (int round = 0; round < 2; ++round) {
        // Leaves Profiles first, so that finding it selected afterwards proves a new switch in the
        // second round too.
        view->row(Section::about)->click();
        app->requests().setAddProfileRequest(WindowRequests::AddProfileRequest{});
        EXPECT_EQ(view->section(), Section::profiles) << round;
        EXPECT_FALSE(app->requests().addProfileRequest());
    }
}

TEST_F(SettingsViewTest, RequestsUnderADialogWaitUntilItCloses) {
    QDialog* dialog = nullptr;
    // Opens a dialog as soon as the Polling pane is made, as a pane with a sheet of its own would.
    onMade = [&](Section section, QWidget* pane) {
        if (section != Section::polling) return;
        // A child of the pane, so deleting the pane would take the open dialog with it. That is
        // why the view has to hold back its switch.
        dialog = new QDialog(pane);
        // open() returns at once, unlike exec(), so the test goes on while the dialog is up.
        dialog->open();
    };
    auto view = shown();
    view->row(Section::polling)->click();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

    // Three requests under the dialog: nothing is rebuilt meanwhile.
    app->requests().setAddProfileRequest(WindowRequests::AddProfileRequest{});
    // Sets the second of the three requests; each kind has its own slot in the model, so none
    // overwrites another.
    requestCommandLine();
    requestProject("/work/site");
    // Gives a switch that was only queued the chance to happen before the checks that nothing
    // changed.
    QApplication::processEvents();
    EXPECT_EQ(view->section(), Section::polling);
    // General at first showing and Polling from the click.
    EXPECT_EQ(made.size(), 2u);
    EXPECT_TRUE(dialog->isVisible());

    // Once it closes, they are taken as they stand then: the project page was answered meanwhile,
    // so the command line, the last of the others in order, wins.
    app->requests().setProjectPageRequest(std::nullopt);
    dialog->reject();
    // The switch may come through the event loop after the dialog has closed, so it is waited for
    // and not expected at once.
    ASSERT_TRUE(spinUntil([&] { return view->section() != Section::polling; }));
    EXPECT_EQ(view->section(), Section::commandLine);
    // General, Polling and Command Line. The add-account request was still pending too, but no
    // pane was made for it on the way.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(made.back().section, Section::commandLine);

    // With no dialog left, requests are taken at once again.
    app->requests().setUsageSheetRequested(true);
    EXPECT_EQ(view->section(), Section::general);
}

TEST_F(SettingsViewTest, EachSelectionMakesANewPaneAndTheSelectedRowChangesNothing) {
    // Leaves Launch out of the table for the last part of this test.
    auto view = shown({Section::launch});
    QWidget* general = view->pane();
    // A click on the row's empty part, right of its title, counts.
    QAbstractButton* about = view->row(Section::about);
    // Real mouse events are needed here, since click() triggers the button without asking whether
    // the point is part of it.
    clickAt(about, QPoint(about->width() - 6, about->height() / 2));
    EXPECT_EQ(view->section(), Section::about);
    EXPECT_EQ(madeFor(Section::about), 1);

    about->click();
    EXPECT_EQ(madeFor(Section::about), 1) << "the selected row's click makes no new pane";

    view->row(Section::general)->click();
    // One from the first showing and one from this click; panes are not kept for later.
    EXPECT_EQ(madeFor(Section::general), 2) << "a revisited section starts afresh";
    EXPECT_NE(view->pane(), general);

    // A section without a pane shows an empty page.
    view->row(Section::launch)->click();
    EXPECT_EQ(view->section(), Section::launch);
    ASSERT_NE(view->pane(), nullptr);
    EXPECT_TRUE(view->pane()->isVisible());
    // The page comes from the view itself, as the count of zero for Launch shows, and has nothing
    // on it.
    EXPECT_TRUE(view->pane()->children().isEmpty());
    EXPECT_EQ(madeFor(Section::launch), 0);
}

// Panes as the table's one-line rows make them: with the scrollable flag when they take one.
struct FlaggedPane : QWidget {
    // Takes the flag as its second argument, the shape that makes the table row pass it on.
    FlaggedPane(AppModel&, bool scrollable, QWidget* parent = nullptr) : QWidget(parent), scrollable(scrollable) {}
    bool scrollable;
};
struct FlaglessPane : QWidget {
    // A bool doesn't convert to a QWidget pointer, so this constructor can't be given the flag and
    // the table row has to leave it out.
    explicit FlaglessPane(AppModel&, QWidget* parent = nullptr) : QWidget(parent) {}
};

TEST_F(SettingsViewTest, TableRowsMakePanesWithOrWithoutTheScrollableFlag) {
    // Built by hand because the recording factories would bypass the pane<>() rows under test.
    // General is the first section shown, so its pane is there straight after show().
    SettingsView view(*app, {{Section::general, SettingsView::pane<FlaglessPane>()},
                             {Section::polling, SettingsView::pane<FlaggedPane>()}});
    view.show();
    EXPECT_NE(dynamic_cast<FlaglessPane*>(view.pane()), nullptr);
    view.select(Section::polling);
    auto* polling = dynamic_cast<FlaggedPane*>(view.pane());
    ASSERT_NE(polling, nullptr);
    // Polling gets true, where General is given false.
    EXPECT_TRUE(polling->scrollable);
}

TEST_F(SettingsViewTest, QuitButtonAndQuitKeysCallQuit) {
    EXPECT_EQ(SettingsView::quitHint(), QStringLiteral("Ctrl+Q"));
    auto view = shown();
    view->quitButton()->click();
    EXPECT_EQ(quits, 1);

    EXPECT_EQ(view->quitShortcut()->key(), QuitKeys::sequence());
    // A window shortcut answers only while its window is active, hence the activation and the wait
    // before the key is sent.
    EXPECT_EQ(view->quitShortcut()->context(), Qt::WindowShortcut);
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(spinUntil([&] { return view->isActiveWindow(); }));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
    // The second quit; the first came from the button.
    QApplication::sendEvent(view.get(), &press);
    EXPECT_EQ(quits, 2);
}

TEST_F(SettingsViewTest, WithTheAppWideQuitKeysOnePressInTheWindowQuitsOnce) {
    int appWide = 0;
    // A second handler for the same keys, with its own count, alive for as long as the view.
    QuitKeys keys([&] { ++appWide; });
    auto view = shown();
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(spinUntil([&] { return view->isActiveWindow(); }));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
    QApplication::sendEvent(view.get(), &press);
    // Either of the two may answer. A sum of 0 would mean the press was lost, and 2 that both took
    // it.
    EXPECT_EQ(quits + appWide, 1);
}

TEST_F(SettingsViewTest, TheWindowKeepsItsSectionWhenClosedAndOpenedAgain) {
    SettingsView* view = nullptr;
    // The second function is the factory for the window's content. It stores the view it makes in
    // `view`, so the test can follow it.
    SettingsPlacement placement([] { return std::nullopt; },
                                [&]() -> QWidget* {
                                    view = new SettingsView(*app, panes());
                                    return view;
                                });
    app->requests().setOpenSettings([&] { placement.open(); });
    // Goes through the model's request, the way other parts of the app would open the window.
    app->requests().openSettingsWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->section(), Section::general);
    view->row(Section::polling)->click();
    // Closing only hides the window; placement still hands it out on the next line.
    placement.window()->close();
    ASSERT_FALSE(placement.window()->isVisible());

    app->requests().openSettingsWindow();
    EXPECT_TRUE(placement.window()->isVisible());
    // A factory run a second time would have put a new view on General into `view`, so Polling
    // here and one Polling pane below show that the old view was kept.
    EXPECT_EQ(view->section(), Section::polling);
    EXPECT_EQ(madeFor(Section::polling), 1);
    // The handler refers to `placement`, a local that goes before the model does, so it has to be
    // taken out first.
    app->requests().setOpenSettings(nullptr);
}

}  // namespace
}  // namespace zumbrel
