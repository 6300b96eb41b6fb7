/*
 * Drives the profiles pane against a real model whose configuration and snapshots are files in the
 * fixture's folders. Tests write those files, tell the model to reload, and then read the pane's
 * widgets or click them as a user would. Opening a dialog or sheet is mostly visible at once,
 * while closing, renaming, removing and polling finish through the event loop, so those results
 * are awaited with spinUntil. Where nothing should happen, spinFor leaves time for a late effect
 * to appear before the check.
 */
#include "app/editing/ProfilesPane.hpp"

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editing/AddProfileSheet.hpp"
#include "app/editing/ProfileRow.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/ProfileSheetModel.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/store/StateStore.hpp"
#include "support/SystemText.hpp"

namespace zumbrel::testing {
namespace {

using Sheet = ProfileSheetModel;

// Flattens a menu so that one list comparison covers order, separators and enabled state: a
// separator becomes "—", and a disabled action gets " (off)" after its text.
QStringList menuTitles(const ProfileRow& row) {
    QStringList titles;
    for (const QAction* action : row.menu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("—")
                                         : action->text() + (action->isEnabled() ? "" : " (off)"));
    return titles;
}

QString labelText(const QWidget* view) {
    QStringList texts;
    for (const QLabel* label : view->findChildren<QLabel*>()) texts << label->text();
    return texts.join('|');
}

// Each test gets its own model. Panes are locals of the test body or children of a local window,
// so they are destroyed before the model they refer to.
class ProfilesPaneTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        app = model();
    }

    // A profile stored behind the model's back, then read, as the folder watcher would.
    void store(const std::string& id, std::function<void(Profile&)> change = {}) {
        const ProfileID pid(id);
        const Provider tool = *pid.provider();
        const std::string slug = id.substr(id.find('-') + 1);
        const fs::path folder = paths.profiles() / std::string(provider::idPrefix(tool)) / slug;
        fs::create_directories(folder);
        auto profile = Profile::make(tool, slug, slug, ProfileHome::makePath(folder.string()), ProfileState::active,
                                     false, start);
        // The change runs last, so it can override what was set above, such as the home or the
        // state, before the profile is appended to the configuration.
        if (change) change(profile);
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(profile); });
        app->reloadConfig();
    }

    // Starts from a new reading taken at the fixture's start time and replaces the stored one for
    // that id. Changes made by an earlier call for the same profile are therefore not carried
    // over.
    void snapshot(const std::string& id, std::function<void(UsageSnapshot&)> change) {
        UsageSnapshot s = reading(ProfileID(id), start);
        change(s);
        StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) { all.insert_or_assign(s.profileID, s); });
        app->reloadState();
    }

    // Returns null when the pane has no such row, which tests also use to show that a row is gone.
    // The pane keeps ownership.
    ProfileRow* row(ProfilesPane& pane, const std::string& id) {
        for (ProfileRow* each : pane.rows())
            if (each->profile().id.rawValue == id) return each;
        return nullptr;
    }

    std::unique_ptr<AppModel> app;
};

TEST_F(ProfilesPaneTest, GroupsFollowTheToolsAndRowsTheConfiguration) {
    {
        // With no profiles stored, the other tools have no group at all. The pane is shown because
        // the visibility and position checks below need a laid-out window.
        ProfilesPane empty(*app, false);
        empty.resize(640, 400);
        empty.show();
        EXPECT_EQ(empty.groups(), QStringList{"ANTIGRAVITY"});
        EXPECT_TRUE(empty.rows().empty());
        // Antigravity's group keeps its rows box, empty, between its title and its note.
        QList<QWidget*> boxes;
        // Only visible boxes count, so a hidden one left for another tool's group would not
        // disturb the check.
        for (QWidget* box : empty.findChildren<QWidget*>(QStringLiteral("rowsBox")))
            if (box->isVisible()) boxes << box;
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.front()->findChildren<ProfileRow*>().isEmpty());
        const QWidget* group = boxes.front()->parentWidget();
        const auto* title = group->findChild<QLabel*>(QStringLiteral("groupTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("ANTIGRAVITY"));
        EXPECT_GT(boxes.front()->y(), title->geometry().bottom());
        EXPECT_TRUE(labelText(&empty).contains(QString::fromStdString(testing::onThisSystem(
            "Antigravity supports one account per Mac, so only its default profile is available.",
            "Antigravity supports one account per computer, so only its default profile is available."))));
    }
    // Stored as codex-b, claude-z, claude-a. The expected rows are claude-z, claude-a, codex-b:
    // tools come in the pane's order, and within a tool the configuration's order holds, not the
    // alphabet. Pending and hidden profiles are listed too.
    store("codex-b", [](Profile& p) { p.state = ProfileState::pending; });
    store("claude-z", [](Profile& p) { p.hidden = true; });
    store("claude-a");
    ProfilesPane pane(*app, true);
    EXPECT_EQ(pane.groups(), (QStringList{"CLAUDE", "CODEX", "ANTIGRAVITY"}));
    std::vector<std::string> ids;
    for (const ProfileRow* each : pane.rows()) ids.push_back(each->profile().id.rawValue);
    EXPECT_EQ(ids, (std::vector<std::string>{"claude-z", "claude-a", "codex-b"}));
    // A change elsewhere shows at once.
    store("claude-m");
    EXPECT_EQ(pane.rows().size(), 4u);
}

// Three profiles sit on a default login, yet one callout is expected: claude-two comes second for
// its tool, and Antigravity's profile gets none.
TEST_F(ProfilesPaneTest, OnlyTheFirstDefaultLoginProfileOfAToolGetsTheNote) {
    const auto onDefault = [](Profile& p) { p.home = ProfileHome::makeDefault(); };
    store("claude-one", onDefault);
    store("claude-two", onDefault);
    store("agy-main", onDefault);
    ProfilesPane pane(*app, false);
    EXPECT_EQ(pane.callouts(), QStringList{"claude-one reads Claude's default login"});
    // Its button asks to remove that profile.
    QAbstractButton* remove = nullptr;
    // The button is found by its accessible name, so that name is part of what the test fixes. The
    // ellipsis marks that a question follows; the dialog's own button has none.
    for (auto* button : pane.findChildren<QAbstractButton*>())
        if (button->accessibleName() == "Remove from Zumbrel…") remove = button;
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_NE(pane.removeDialog(), nullptr);
    EXPECT_EQ(pane.removeDialog()->text(), "Remove claude-one?");
    EXPECT_EQ(pane.removeDialog()->informativeText(),
              "Zumbrel forgets it and points projects that used it back to auto. Your default login is unchanged.");
    QStringList buttons;
    for (auto* button : pane.removeDialog()->buttons()) buttons << button->text();
    EXPECT_TRUE(buttons.contains("Remove from Zumbrel"));
}

TEST_F(ProfilesPaneTest, RowsShowEachSituation) {
    // An empty profile function leaves the stored defaults. An empty snapshot function means that
    // no snapshot is stored, which differs from one that changes nothing: codex-unmeasured is "Not
    // polled yet", codex-none is "Logged in".
    struct Case {
        std::string id;
        std::function<void(Profile&)> profile;
        std::function<void(UsageSnapshot&)> snapshot;
        QString subtitle;
        QString status;  // empty: Log In Again instead
    };
    const auto recorded = [](Profile& p) { p.account = Account("ada@example.com", std::nullopt); };
    const auto identity = [](std::optional<std::string> email, std::optional<std::string> plan) {
        // Captures by copy, because the returned function runs long after this call's parameters
        // are gone.
        return [=](UsageSnapshot& s) { s.identity = Identity{email, plan, std::nullopt}; };
    };
    // Some cases pit two sources against each other. claude-pending has an e-mail in its snapshot,
    // but the pending state wins. claude-drifted records ada while the snapshot says bob, so the
    // row names bob and offers a login. Without an e-mail the subtitle falls back to the plan, and
    // without a plan to the tool's name.
    const std::vector<Case> cases = {
        {"claude-pending", [](Profile& p) { p.state = ProfileState::pending; }, identity("ada@example.com", {}),
         "Not logged in yet", ""},
        {"claude-drifted", recorded, identity("bob@example.com", {}), "Using bob@example.com", ""},
        {"claude-out", {}, [](UsageSnapshot& s) { s.outcome = FetchOutcome::loggedOut(); }, "Logged out", ""},
        {"claude-both", recorded, identity("ada@example.com", "max"),
         QString::fromStdString("ada@example.com · " + PlanName::display("max")), "Logged in"},
        {"claude-mail", {}, identity("<b>x</b>@example.com", {}), "<b>x</b>@example.com", "Logged in"},
        {"codex-plan", {}, identity({}, "pro"), QString::fromStdString(PlanName::display("pro")), "Logged in"},
        {"codex-none", {}, [](UsageSnapshot&) {}, "Codex", "Logged in"},
        {"codex-unmeasured", {}, {}, "Codex", "Not polled yet"},
        {"codex-stale", {}, [&](UsageSnapshot& s) { s.fetchedAt = start - std::chrono::hours(3); }, "Codex", "Stale"},
        {"codex-broken", {}, [](UsageSnapshot& s) { s.outcome = FetchOutcome::unavailable("no"); }, "Codex",
         "Usage unavailable"},
    };
    for (const auto& c : cases) {
        store(c.id, c.profile);
        if (c.snapshot) snapshot(c.id, c.snapshot);
    }
    ProfilesPane pane(*app, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id);
        ProfileRow* shown = row(pane, c.id);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->idLabel()->text().toStdString(), c.id);
        EXPECT_EQ(shown->subtitleLabel()->text(), c.subtitle);
        // claude-mail has markup in its address. Plain text format makes the label show the tags
        // literally instead of rendering them.
        EXPECT_EQ(shown->subtitleLabel()->textFormat(), Qt::PlainText);
        // The status label and the login button exclude each other: a row that needs a login has
        // no status label at all, but has the button and a "Why?" beside it.
        if (c.status.isEmpty()) {
            EXPECT_EQ(shown->statusLabel(), nullptr);
            ASSERT_NE(shown->logInButton(), nullptr);
            EXPECT_NE(shown->whyButton(), nullptr);
        } else {
            ASSERT_NE(shown->statusLabel(), nullptr);
            EXPECT_EQ(shown->statusLabel()->text(), c.status);
        }
    }
}

TEST_F(ProfilesPaneTest, TheMenuOffersWhatTheProfileAllows) {
    const auto onDefault = [](Profile& p) { p.home = ProfileHome::makeDefault(); };
    store("claude-a");
    store("claude-b", [](Profile& p) { p.hidden = true; });
    store("claude-c", onDefault);
    // The pin goes straight into the configuration file, so the model learns of it only through
    // the reload.
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.pinnedProfile = ProfileID("claude-a"); });
    app->reloadConfig();
    ProfilesPane pane(*app, false);
    // The panel is named as the system's users know it.
    const QString hide = QString::fromStdString(onThisSystem("Hide from Popover", "Hide from Panel"));
    const QString show = QString::fromStdString(onThisSystem("Show in Popover", "Show in Panel"));
    EXPECT_EQ(menuTitles(*row(pane, "claude-a")),
              (QStringList{"Unpin", "Rename…", "Log In Again", "Copy Launch Command", hide, "—", "Remove Profile…"}));
    // claude-b is hidden, so its pin action is off, though the title still names the profile that
    // a pin would replace.
    EXPECT_EQ(menuTitles(*row(pane, "claude-b")),
              (QStringList{"Pin (replaces claude-a) (off)", "Rename…", "Log In Again", "Copy Launch Command", show, "—",
                           "Remove Profile…"}));
    EXPECT_EQ(menuTitles(*row(pane, "claude-c")).last(), "Remove from Zumbrel…");
    EXPECT_EQ(row(pane, "claude-a")->badges(), QStringList{"PINNED"});
    EXPECT_EQ(row(pane, "claude-b")->badges(), QStringList{"HIDDEN"});
    EXPECT_EQ(row(pane, "claude-c")->badges(), QStringList{"DEFAULT"});
    EXPECT_EQ(row(pane, "claude-a")->menuButton()->popupMode(), QToolButton::InstantPopup);

    // A hidden profile stored as the pin is not pinned: it offers "Pin", off.
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.pinnedProfile = ProfileID("claude-b"); });
    app->reloadConfig();
    EXPECT_EQ(menuTitles(*row(pane, "claude-b")).first(), "Pin (off)");
    EXPECT_EQ(row(pane, "claude-b")->badges(), QStringList{"HIDDEN"});
}

// The pane follows the model in place: a row's open menu and its "Why?" popup stay open while the
// snapshots and the configuration change, the row stays the same widget and shows the change; a
// row taken out of the configuration goes with its popup.
TEST_F(ProfilesPaneTest, ARowKeepsItsMenuAndPopupOpenWhileTheModelChanges) {
    store("claude-a");
    store("claude-pending", [](Profile& p) { p.state = ProfileState::pending; });
    ProfilesPane pane(*app, false);
    pane.show();
    // Both pointers are kept to compare widgets later: finding a row with the same id would not
    // show that it is the same widget, and a replaced row would take its open menu with it.
    ProfileRow* shown = row(pane, "claude-a");
    ProfileRow* waiting = row(pane, "claude-pending");

    // popup() returns at once, unlike exec(), which would block the test until the menu closed.
    shown->menu()->popup(shown->menuButton()->mapToGlobal(QPoint(0, shown->menuButton()->height())));
    ASSERT_TRUE(shown->menu()->isVisible());
    snapshot("claude-a", [](UsageSnapshot& s) {
        s.identity = Identity{.email = "ada@example.com", .plan = std::nullopt, .organization = std::nullopt};
    });
    store("claude-b");
    // Lets queued events run, so that an update put off to the event loop would also have had its
    // chance to close the menu.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(shown->menu()->isVisible());
    EXPECT_EQ(row(pane, "claude-a"), shown);
    EXPECT_EQ(shown->subtitleLabel()->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(pane.rows().size(), 3u);
    // Pinned meanwhile: the open menu now offers to unpin.
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.pinnedProfile = ProfileID("claude-a"); });
    app->reloadConfig();
    EXPECT_TRUE(shown->menu()->isVisible());
    EXPECT_EQ(menuTitles(*shown).first(), QStringLiteral("Unpin"));
    EXPECT_EQ(shown->badges(), QStringList{"PINNED"});
    shown->menu()->close();

    waiting->whyButton()->click();
    // The popup is deleted further down. A QPointer turns null when that happens, where a plain
    // pointer would dangle.
    const QPointer<QWidget> popup = waiting->whyPopup();
    ASSERT_NE(popup, nullptr);
    snapshot("claude-pending", [](UsageSnapshot& s) { s.fetchedAt -= std::chrono::minutes(5); });
    store("claude-c");
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(popup && popup->isVisible());
    EXPECT_EQ(row(pane, "claude-pending"), waiting);

    // From here on the waiting pointer must not be used, since its row may already be deleted;
    // only the popup is looked at.
    ConfigStore(paths).update([](ZumbrelConfig& c) { std::erase_if(c.profiles, [](const Profile& p) {
        return p.id == ProfileID("claude-pending"); }); });
    app->reloadConfig();
    EXPECT_EQ(row(pane, "claude-pending"), nullptr);
    // Right after the reload the popup may be deleted already or only hidden with its deletion
    // still queued, so both are accepted.
    EXPECT_TRUE(popup.isNull() || !popup->isVisible());
    // Objects given to deleteLater() wait for the event loop. Sending the DeferredDelete events by
    // hand carries the deletion out now, after which the popup has to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

TEST_F(ProfilesPaneTest, WhyOpensAPopupThatGoesWithoutAClick) {
    store("claude-pending", [](Profile& p) { p.state = ProfileState::pending; });
    ProfilesPane pane(*app, false);
    pane.show();
    ProfileRow* shown = row(pane, "claude-pending");
    shown->whyButton()->click();
    ASSERT_NE(shown->whyPopup(), nullptr);
    EXPECT_TRUE(labelText(shown->whyPopup()).contains("Why is claude-pending logged out?"));
    shown->whyPopup()->close();
    // Closing the popup without pressing anything in it must also clear the row's pointer, which
    // happens through the event loop.
    ASSERT_TRUE(spinUntil([&] { return shown->whyPopup() == nullptr; }));
}

TEST_F(ProfilesPaneTest, AnAddRequestOpensThePresetSheetAndTheWindowClosesAfterIt) {
    // Antigravity allows one account, and this profile takes it, so the request below asks for a
    // tool that can't be added.
    store("agy-main", [](Profile& p) { p.home = ProfileHome::makeDefault(); });
    QWidget window;
    // The window owns the pane and deletes it. The pane is given a window here because the test is
    // about which window closes.
    auto* pane = new ProfilesPane(*app, false, &window);
    window.show();
    app->requests().setAddProfileRequest(
        WindowRequests::AddProfileRequest{Provider::antigravity, std::string("Work Laptop")});
    ASSERT_NE(pane->sheetModel(), nullptr);
    // The pane takes the request and clears it at once, so it can't open a second sheet later.
    EXPECT_EQ(app->requests().addProfileRequest(), std::nullopt);
    // Antigravity is taken: the sheet keeps its own tool; the name is applied.
    EXPECT_EQ(pane->sheetModel()->provider(), Provider::claude);
    EXPECT_EQ(pane->sheetModel()->name(), "Work Laptop");
    // A second request while the sheet is open is dropped.
    app->requests().setAddProfileRequest(WindowRequests::AddProfileRequest{});
    EXPECT_EQ(app->requests().addProfileRequest(), std::nullopt);
    // A second open window shows that cancelling closes the pane's own window and not the
    // application's others.
    QWidget other;
    other.show();
    pane->sheet()->cancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(pane->sheetModel(), nullptr);
    EXPECT_TRUE(other.isVisible());
}

// The counterpart of the request case: the sheet comes from the pane's add button, so cancelling
// it ends the sheet alone.
TEST_F(ProfilesPaneTest, ASheetOfThePanesOwnLeavesTheWindowOpen) {
    QWidget window;
    auto* pane = new ProfilesPane(*app, false, &window);
    window.show();
    static_cast<QAbstractButton*>(pane->addButton())->click();
    ASSERT_NE(pane->sheet(), nullptr);
    EXPECT_TRUE(pane->sheetModel()->purpose().isAdd());
    pane->sheet()->cancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return pane->sheetModel() == nullptr; }));
    // The window would close only after the sheet, so a check made at once could pass too early.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(window.isVisible());
}

// Signing a logged-out account in again from its row: once the sheet is done the account is polled
// at once, and its row shows the fresh state without waiting for the next regular poll (the
// model's poll loop does not even run here).
TEST_F(ProfilesPaneTest, AnAccountSignedInAgainShowsItsFreshStateAtOnce) {
    const fs::path claude = dir / "bin" / "claude";
    fs::create_directories(claude.parent_path());
    // Stands in for the command-line tool. "auth status" reports a login with the e-mail that the
    // profile records, so the row doesn't end as "Using …". Any other command prints nothing and
    // exits with 0, which counts as success.
    writeFile(claude, "#!/bin/sh\n"
                      "case \"$1 $2\" in\n"
                      "  'auth status') echo '{\"loggedIn\":true,\"email\":\"ada@example.com\"}' ;;\n"
                      "esac\n");
    fs::permissions(claude, fs::perms::owner_all);
    // The model is replaced before anything is stored or a pane is built: store() reloads the
    // current model, and a pane made earlier would refer to a destroyed one.
    app = model({}, {{Provider::claude, claude}});
    store("claude-out", [](Profile& p) { p.account = Account("ada@example.com", std::nullopt); });
    snapshot("claude-out", [](UsageSnapshot& s) { s.outcome = FetchOutcome::loggedOut(); });
    QWidget window;
    auto* pane = new ProfilesPane(*app, false, &window);
    window.show();
    ASSERT_NE(row(*pane, "claude-out")->logInButton(), nullptr);
    EXPECT_EQ(row(*pane, "claude-out")->subtitleLabel()->text(), "Logged out");

    row(*pane, "claude-out")->logInButton()->click();
    ASSERT_NE(pane->sheet(), nullptr);
    pane->sheet()->primaryButton()->click();
    ASSERT_TRUE(spinUntil([&] { return pane->sheetModel() == nullptr; }));
    // The row is looked up anew on each try, and its status label is tested for null first, since
    // the row has none while it still offers the login.
    ASSERT_TRUE(spinUntil([&] {
        const ProfileRow* shown = row(*pane, "claude-out");
        return shown && shown->statusLabel() && shown->statusLabel()->text() == "Logged in";
    }));
    EXPECT_EQ(row(*pane, "claude-out")->logInButton(), nullptr);
    // Exactly one poll: zero would mean that the fresh state came from elsewhere, two that the
    // sheet's end triggered it twice.
    EXPECT_EQ(tool->polls.load(), 1);
    EXPECT_EQ(app->snapshots().at(ProfileID("claude-out")).outcome, FetchOutcome::ok());
}

TEST_F(ProfilesPaneTest, RenameKeepsTheIdAndLeavesAFailureToTheModel) {
    store("claude-work", [](Profile& p) { p.name = "<b>Work</b>"; });
    ProfilesPane pane(*app, false);
    // One full pass through the dialog. The profile is looked up on each call because an earlier
    // rename changes the configuration. The dialog closes whether or not the name is accepted, so
    // callers must check the outcome on the model.
    const auto renameTo = [&](const QString& text) {
        pane.rename(*app->config().profile(ProfileID("claude-work")));
        QDialog* dialog = pane.renameDialog();
        EXPECT_EQ(dialog->windowTitle(), "Rename claude-work");
        EXPECT_TRUE(labelText(dialog).contains("The name is for you. The id in commands stays claude-work."));
        auto* field = dialog->findChild<QLineEdit*>("newName");
        field->setText(text);
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Rename") button->click();
        EXPECT_TRUE(spinUntil([&] { return pane.renameDialog() == nullptr; }));
    };
    // The field must hold the name as stored, tags included. This dialog is left open, so the
    // first renameTo also calls rename while one is up.
    pane.rename(*app->config().profile(ProfileID("claude-work")));
    EXPECT_EQ(pane.renameDialog()->findChild<QLineEdit*>("newName")->text(), "<b>Work</b>");
    renameTo("Day job");
    // The new name reaches the configuration some time after the dialog has closed, so it is
    // awaited separately.
    ASSERT_TRUE(spinUntil([&] { return app->config().profile(ProfileID("claude-work"))->name == "Day job"; }));
    EXPECT_EQ(app->actionError(), std::nullopt);
    // The dialog passes a blank name on instead of refusing it. The model rejects it, keeps the
    // error text, and leaves "Day job" in place.
    renameTo("   ");
    ASSERT_TRUE(spinUntil([&] { return app->actionError().has_value(); }));
    EXPECT_TRUE(app->actionError()->starts_with("Invalid profile name '   '")) << *app->actionError();
    EXPECT_EQ(app->config().profile(ProfileID("claude-work"))->name, "Day job");
}

TEST_F(ProfilesPaneTest, OnlyAClickRemovesAProfile) {
    // A long id: the box is as wide as the title bar needs to show its title whole.
    store("codex-the-x-client");
    // The whole file's text is kept, so that any write to the configuration shows, not only a
    // missing profile.
    const std::string before = readFile(paths.config());
    ProfilesPane pane(*app, false);
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        pane.confirmRemove(*app->config().profile(ProfileID("codex-the-x-client")));
        // The box is deleted after it closes, hence the QPointer. It must be visible before its
        // width and focus are read.
        QPointer<QMessageBox> box = pane.removeDialog();
        ASSERT_TRUE(box);
        ASSERT_TRUE(spinUntil([&] { return box->isVisible(); }));
        EXPECT_EQ(box->windowTitle(), "Remove codex-the-x-client?");
        const int title = QFontMetrics(Theme::font(14, QFont::Bold)).horizontalAdvance(box->windowTitle());
        // 3 * 32 * 2 adds 192 pixels to the title's width: a title 250 pixels wide needs a box of
        // at least 442.
        EXPECT_GE(box->width(), title + 3 * 32 * 2) << "room for the title bar's buttons on both sides";
        QAbstractButton* cancel = box->button(QMessageBox::Cancel);
        EXPECT_EQ(box->defaultButton(), cancel);
        EXPECT_EQ(box->escapeButton(), cancel);
        // The key goes where the keyboard is: the box's focus, which is Cancel.
        EXPECT_EQ(box->focusWidget(), cancel);
        // The event is sent directly to the focused widget, so the test doesn't depend on the
        // window system giving the box the keyboard.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box->focusWidget(), &press);
        ASSERT_TRUE(spinUntil([&] { return pane.removeDialog() == nullptr; }));
        spinFor(std::chrono::milliseconds(100));
        EXPECT_EQ(pane.errorDialog(), nullptr) << "no removal was tried";
        EXPECT_EQ(readFile(paths.config()), before);
    }
}

TEST_F(ProfilesPaneTest, AFailedRemovalIsSaidAsWritten) {
    store("claude-work");
    ProfilesPane pane(*app, false);
    pane.confirmRemove(*app->config().profile(ProfileID("claude-work")));
    QMessageBox* confirm = pane.removeDialog();
    EXPECT_EQ(confirm->text(), "Remove claude-work?");
    // This profile has its own folder, so the text speaks of logging out and the Trash, unlike the
    // one for a default-login profile.
    EXPECT_EQ(confirm->informativeText(),
              "Zumbrel logs it out, moves its folder to the Trash, and points projects that used it back to auto.");
    // Without its tool the profile can't be logged out, so nothing is removed.
    for (auto* button : confirm->buttons())
        if (button->text() == "Remove Profile") button->click();
    // The removal runs after the click has returned, and its failure is reported in a second
    // dialog.
    ASSERT_TRUE(spinUntil([&] { return pane.errorDialog() != nullptr; }));
    QMessageBox* error = pane.errorDialog();
    EXPECT_EQ(error->text(), "Couldn't remove");
    EXPECT_FALSE(error->informativeText().isEmpty());
    // A message box's labels detect rich text by default, so markup in an error would be rendered.
    // Labels without text are skipped.
    for (const QLabel* label : error->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // The failed logout stops the removal before the configuration is touched, so the profile is
    // still listed.
    EXPECT_TRUE(app->config().profile(ProfileID("claude-work")));
    error->buttons().front()->click();
    ASSERT_TRUE(spinUntil([&] { return pane.errorDialog() == nullptr; }));
}

}  // namespace
}  // namespace zumbrel::testing
