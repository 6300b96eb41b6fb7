// The panel over a home whose files can't be read: what it says, what it refuses, that it writes
// nothing over the damaged file, and how it comes back when the user restores the file in place.

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/PlainText.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Problems.hpp"
#include "app/platform/InotifyWatchPort.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/CommandBlock.hpp"
#include "app/popover/EmptyStateView.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/popover/PopoverCallouts.hpp"
#include "app/popover/PopoverFooter.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/editing/ProfileRow.hpp"
#include "app/editing/ProfilesPane.hpp"
#include "app/settings/MenuBarPane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/HelperEnvironment.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/store/ProblemLog.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = FooterStatus::Kind;
using Clock = std::chrono::steady_clock;
using testing::spinFor;
using testing::spinUntil;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What `cp <file>.bak <file>` does: the backup's bytes written into the file itself, in place.
void restoreInPlace(const fs::path& file) {
    fs::copy_file(fs::path(file) += ".bak", file, fs::copy_options::overwrite_existing);
}

// The views of type `View` shown in `parent`, top to bottom.
template <class View>
std::vector<View*> shown(const QWidget& parent) {
    std::vector<View*> found;
    for (QWidget* child : parent.findChildren<QWidget*>())
        if (auto* view = dynamic_cast<View*>(child); view != nullptr && view->isVisibleTo(parent.window()))
            found.push_back(view);
    std::sort(found.begin(), found.end(),
              [&](QWidget* a, QWidget* b) { return a->mapTo(&parent, QPoint()).y() < b->mapTo(&parent, QPoint()).y(); });
    return found;
}

// Waits until `parent` shows one Add Account tile: a notice made anew is shown once the event
// loop has had its turn, and the tile follows it.
bool showsOneAddTile(const QWidget& parent) {
    return spinUntil([&] { return shown<AddAccountButton>(parent).size() == 1; }, 5s);
}

// A callout's title and detail as shown.
std::pair<QString, QString> textsOf(const QWidget& callout) {
    const auto labels = callout.findChildren<QLabel*>();
    if (labels.size() != 2) return {};
    return {labels[0]->text(), labels[1]->text()};
}

// The app as it runs: the kernel's folder events, the panel open over it.
class DamagedHomeTest : public testing::ModelFixture {
protected:
    std::unique_ptr<AppModel> app;
    std::unique_ptr<PopoverView> view;
    std::vector<std::string> reported;

    void TearDown() override {
        if (app) app->stop();
        view.reset();
        app.reset();
        ModelFixture::TearDown();
    }

    // Starts the model (watching the home, unless `watching` is false) and opens the panel.
    void open(bool watching = true) {
        AppModel::Ports ports;
        if (watching) ports.watchPort = [] { return std::make_unique<InotifyWatchPort>(); };
        app = model(std::move(ports));
        app->commandLine().setResolveCLICommand([](const CLILink&, std::stop_token) { return std::string("zumbrel"); });
        app->requests().setOpenReport([this](const std::string& error) { reported.push_back(error); });
        if (watching) app->start();
        view = std::make_unique<PopoverView>(*app, false);
        view->show();
    }

    // The store's sentence about `file`, read as the model reads it.
    template <class Read>
    static std::string failureOf(Read read) {
        try {
            read();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    std::string configFailure() const { return failureOf([&] { ConfigStore(paths).load(); }); }

    // The footer's line: its kind, and the tool tip of its error label.
    FooterStatus footer() const { return view->footer()->status(); }
    QString footerTip() const {
        for (const auto* label : view->footer()->statusLine()->findChildren<QWidget*>())
            if (!label->toolTip().isEmpty() && label->accessibleName() != QStringLiteral("Report\u2026"))
                return label->toolTip();
        return {};
    }
    void clickReport() const {
        auto* link = view->footer()->statusLine()->findChild<ReportLink*>();
        ASSERT_NE(link, nullptr);
        link->button()->click();
    }

    int problemsSaying(const std::string& text) {
        Problems::waitUntilDrained();
        int found = 0;
        for (const auto& problem : ProblemLog(paths, Redactor({}, {}, {}), systemNow).recent())
            found += problem.area == "app" && problem.message == text;
        return found;
    }
};

// Started on a damaged config.json (written over, or gone beside its backup), the panel says so in
// place of "No accounts yet", with the store's sentence and its restore command, and offers nothing
// that adds an account; a refresh writes nothing over the file or its backup. The user's `cp` of
// the backup brings the accounts back within the watcher's debounce, and the footer's error goes
// with the damage.
TEST_F(DamagedHomeTest, AConfigurationCopiedBackInPlaceBringsTheAccountsBack) {
    add("work");
    add("home");  // the backup holds the configuration with work alone
    const fs::path backup = fs::path(paths.config()) += ".bak";
    struct Case {
        const char* name;
        std::function<void()> damage;
        // What the panel names the trouble with, after the file's path.
        std::string trouble;
    };
    const Case cases[] = {
        {"written over", [&] { std::ofstream(paths.config(), std::ios::trunc) << "{ not json"; }, " is unreadable ("},
        {"gone", [&] { fs::remove(paths.config()); }, " is missing. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string backedUp = contents(backup);
        c.damage();
        const bool written = fs::exists(paths.config());
        const std::string damaged = written ? contents(paths.config()) : std::string();
        const std::string sentence = configFailure();
        EXPECT_EQ(sentence.rfind(paths.config().string() + c.trouble, 0), 0u) << sentence;
        const std::string restore = "Restore the previous version with: cp ";
        ASSERT_NE(sentence.find(restore), std::string::npos) << sentence;
        open();

        auto* empty = dynamic_cast<EmptyStateView*>(view->accountsContent());
        ASSERT_NE(empty, nullptr);
        EXPECT_FALSE(empty->header()->isVisibleTo(view.get()));
        const auto callouts = shown<UnreadableFileCallout>(*empty);
        ASSERT_EQ(callouts.size(), 1u);
        const auto [title, detail] = textsOf(*callouts[0]);
        EXPECT_EQ(title, QStringLiteral("config.json can't be read"));
        EXPECT_TRUE(detail.endsWith(QString::fromStdString(sentence))) << detail.toStdString();
        // The command can be selected and copied from the panel.
        EXPECT_TRUE(callouts[0]->findChildren<QLabel*>().last()->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(shown<AddAccountButton>(*view).empty());
        EXPECT_TRUE(shown<CommandBlock>(*view).empty());
        EXPECT_TRUE(shown<DefaultLoginHint>(*view).empty());
        EXPECT_EQ(footer().kind, Kind::configUnreadable);
        EXPECT_EQ(footerTip(), PlainText::toolTipText(sentence));
        clickReport();
        EXPECT_EQ(reported, std::vector<std::string>{"Config unreadable: " + sentence});
        EXPECT_EQ(problemsSaying(sentence), 1);

        view->footer()->refreshButton()->button()->click();
        spinFor(300ms);
        EXPECT_EQ(fs::exists(paths.config()), written);
        if (written) {
            EXPECT_EQ(contents(paths.config()), damaged);
        }
        EXPECT_EQ(contents(backup), backedUp);

        const auto copied = Clock::now();
        restoreInPlace(paths.config());
        ASSERT_TRUE(spinUntil(
            [&] { return view->accountsList() != nullptr && view->accountsList()->card() != nullptr; }, 5s));
        EXPECT_LT(Clock::now() - copied, 1500ms);
        EXPECT_EQ(view->accountsContent(), view->accountsList());
        EXPECT_EQ(view->accountsList()->card()->inputs().profile.id, ProfileID("claude-work"));
        EXPECT_FALSE(app->loadError());
        EXPECT_NE(footer().kind, Kind::configUnreadable);
        EXPECT_TRUE(spinUntil([&] { return shown<AddAccountButton>(*view).size() == 1; }));
        EXPECT_TRUE(shown<UnreadableFileCallout>(*view).empty());

        app->stop();
        view.reset();
        app.reset();
        reported.clear();
    }
}

// Damaged while the app runs (written in place), config.json keeps its accounts on screen under
// the file's trouble, with no way to add one; every change the user makes through the panel and
// the settings panes is refused with the store's sentence and writes nothing. Once the file reads
// again the footer has no error left: not the damage, not the refusals.
TEST_F(DamagedHomeTest, AConfigurationDamagedWhileRunningRefusesEveryChangeUntilItReadsAgain) {
    add("work");
    add("home");
    measured("work", start - 1min, 0.3);
    measured("home", start - 1min, 0.6);
    const std::string good = contents(paths.config());
    open();
    ASSERT_TRUE(spinUntil([&] { return view->accountsList() != nullptr && view->accountsList()->card() != nullptr; }));
    AccountsList& list = *view->accountsList();
    ASSERT_TRUE(showsOneAddTile(list));

    std::ofstream(paths.config(), std::ios::trunc) << "{ not json";
    const std::string sentence = configFailure();
    ASSERT_TRUE(spinUntil([&] { return app->loadError() == sentence; }, 5s));
    ASSERT_TRUE(spinUntil([&] { return !shown<UnreadableFileCallout>(list).empty(); }));
    ASSERT_NE(list.card(), nullptr);
    EXPECT_EQ(list.rows().size(), 1u);
    const auto callouts = shown<UnreadableFileCallout>(list);
    ASSERT_EQ(callouts.size(), 1u);
    EXPECT_EQ(callouts[0]->file(), UnreadableFileCallout::File::config);
    EXPECT_LT(callouts[0]->mapTo(&list, QPoint()).y(), list.card()->mapTo(&list, QPoint()).y());
    EXPECT_TRUE(textsOf(*callouts[0]).second.endsWith(QString::fromStdString(sentence)));
    EXPECT_TRUE(shown<AddAccountButton>(list).empty());

    MenuBarPane menuBar(*app, false);
    menuBar.show();
    ProfilesPane profiles(*app, false);
    profiles.show();
    // Picks the entry of an account's menu in the profiles pane whose title begins with `title`.
    const auto pick = [&](const char* title) {
        return [&profiles, title] {
            for (ProfileRow* row : profiles.rows())
                if (row->profile().id == ProfileID("claude-home"))
                    for (QAction* action : row->menu()->actions())
                        if (action->text().startsWith(QString::fromUtf8(title))) action->trigger();
        };
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"pinning an account", pick("Pin")},
        {"hiding an account", pick("Hide from ")},
        {"the menu-bar mode", [&] { menuBar.option(Settings::MenuBarMode::meter)->click(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        app->setActionError(std::nullopt);
        change();
        ASSERT_TRUE(spinUntil([&] { return app->actionError().has_value(); }));
        EXPECT_EQ(app->actionError(), sentence);
        EXPECT_EQ(contents(paths.config()), "{ not json");
        // The damage outranks the refusal it explains: the footer shows the file's trouble.
        EXPECT_EQ(footer().kind, Kind::configUnreadable);
        EXPECT_EQ(footerTip(), PlainText::toolTipText(sentence));
    }
    EXPECT_EQ(menuBar.option(Settings::MenuBarMode::meter)->isChecked(), false);

    std::ofstream(paths.config(), std::ios::trunc) << good;
    ASSERT_TRUE(spinUntil([&] { return !app->loadError(); }, 5s));
    EXPECT_FALSE(app->actionError());
    EXPECT_EQ(footer().kind, Kind::updated);
    ASSERT_TRUE(spinUntil([&] { return shown<UnreadableFileCallout>(list).empty(); }));
    EXPECT_TRUE(showsOneAddTile(list));
}

// config.json moved away while the app runs, its backup still beside it: the home lost its
// configuration, it isn't a new one. The panel keeps the accounts it shows under the notice for
// the file, with the sentence that says it is missing and how to restore it. The settings changes
// the user makes next (the menu bar's Meter, then Icon) and two changes from the helper are all
// refused with that sentence: no config.json is made afresh and the backup, the last copy of the
// accounts, keeps every byte. The file moved back takes the notice away and nothing of it is lost.
TEST_F(DamagedHomeTest, AConfigurationMovedAwayIsMissingAndItsBackupIsNeverWrittenOver) {
    add("work");
    add("home");
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.pinnedProfile = ProfileID("claude-home"); });
    const fs::path backup = fs::path(paths.config()) += ".bak";
    const std::string backedUp = contents(backup);
    open();
    ASSERT_TRUE(spinUntil([&] { return view->accountsList() != nullptr && view->accountsList()->card() != nullptr; }));
    AccountsList& list = *view->accountsList();
    ASSERT_TRUE(showsOneAddTile(list));

    const fs::path away = dir / "config.json";
    fs::rename(paths.config(), away);
    const std::string sentence = paths.config().string() + " is missing. Restore the previous version with: cp " +
                                 backup.string() + " " + paths.config().string();
    ASSERT_EQ(configFailure(), sentence);
    ASSERT_TRUE(spinUntil([&] { return app->loadError() == sentence; }, 5s));
    ASSERT_TRUE(spinUntil([&] { return shown<UnreadableFileCallout>(list).size() == 1; }));
    const auto* callout = shown<UnreadableFileCallout>(list)[0];
    EXPECT_EQ(callout->file(), UnreadableFileCallout::File::config);
    EXPECT_EQ(textsOf(*callout).first, QStringLiteral("config.json can't be read"));
    EXPECT_TRUE(textsOf(*callout).second.endsWith(QString::fromStdString(sentence)));
    ASSERT_NE(list.card(), nullptr);
    EXPECT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(app->config().profiles.size(), 2u);
    EXPECT_TRUE(shown<AddAccountButton>(list).empty());
    EXPECT_EQ(footer().kind, Kind::configUnreadable);

    MenuBarPane menuBar(*app, false);
    menuBar.show();
    for (const auto mode : {Settings::MenuBarMode::meter, Settings::MenuBarMode::iconOnly}) {
        app->setActionError(std::nullopt);
        menuBar.option(mode)->click();
        ASSERT_TRUE(spinUntil([&] { return app->actionError().has_value(); }));
        EXPECT_EQ(app->actionError(), sentence);
        EXPECT_FALSE(fs::exists(paths.config()));
        EXPECT_EQ(contents(backup), backedUp);
    }
    const fs::path folder = dir / "code";
    fs::create_directories(folder);
    for (const QStringList& words : {QStringList{"add", QString::fromStdString(folder.string())},
                                     QStringList{"profile", "rm", "claude-home"}}) {
        QProcess helper;
        helper.setProcessEnvironment(testing::helperEnvironment(dir / "user", paths.root(), dir / "xdg"));
        helper.start(ZUMBREL_TEST_HELPER, words);
        ASSERT_TRUE(helper.waitForFinished(20000));
        EXPECT_EQ(helper.exitCode(), 1) << words.join(' ').toStdString();
        EXPECT_EQ(helper.readAllStandardError().toStdString(), sentence + "\n");
        EXPECT_FALSE(fs::exists(paths.config()));
        EXPECT_EQ(contents(backup), backedUp);
    }

    fs::rename(away, paths.config());
    ASSERT_TRUE(spinUntil([&] { return !app->loadError(); }, 5s));
    EXPECT_FALSE(app->actionError());
    EXPECT_NE(footer().kind, Kind::configUnreadable);
    ASSERT_TRUE(spinUntil([&] { return shown<UnreadableFileCallout>(list).empty(); }));
    EXPECT_TRUE(showsOneAddTile(list));
    EXPECT_EQ(app->config().settings.pinnedProfile, ProfileID("claude-home"));
    EXPECT_EQ(app->config().settings.menuBarMode, Settings().menuBarMode);
}

// A damaged snapshots document: the panel says so with the store's sentence (footer, Report…, the
// problem log, a notice above the accounts) and keeps the last good figures; polls go on, and
// nothing is written over the file. The user's `cp` of the backup takes the backup's figures.
TEST_F(DamagedHomeTest, DamagedUsageDataIsShownAndTheLastGoodFiguresKept) {
    add("work");
    measured("work", start - 2min, 0.25);
    measured("work", start - 1min, 0.5);  // the backup holds the first reading
    open();
    ASSERT_TRUE(spinUntil([&] { return view->accountsList() != nullptr && view->accountsList()->card() != nullptr; }));
    const AppModel::Snapshots good = app->snapshots();
    ASSERT_EQ(view->accountsList()->card()->inputs().snapshot, good.at(ProfileID("claude-work")));

    const fs::path document = paths.stateFile("snapshots.json");
    std::ofstream(document, std::ios::trunc) << "[1,";
    const std::string sentence = failureOf([&] { StateStore(paths).snapshots().read(); });
    ASSERT_NE(sentence.find("Restore the previous version with: cp "), std::string::npos) << sentence;
    ASSERT_TRUE(spinUntil([&] { return footer().kind == Kind::usageUnreadable; }, 5s));
    EXPECT_EQ(footer().text, "Usage data unreadable");
    EXPECT_EQ(footerTip(), PlainText::toolTipText(sentence));
    clickReport();
    EXPECT_EQ(reported, std::vector<std::string>{"Usage data unreadable: " + sentence});
    EXPECT_EQ(problemsSaying(sentence), 1);

    AccountsList& list = *view->accountsList();
    ASSERT_TRUE(spinUntil([&] { return shown<UnreadableFileCallout>(list).size() == 1; }));
    const auto* callout = shown<UnreadableFileCallout>(list)[0];
    EXPECT_EQ(callout->file(), UnreadableFileCallout::File::snapshots);
    EXPECT_EQ(textsOf(*callout).first, QStringLiteral("Usage data can't be read"));
    EXPECT_TRUE(textsOf(*callout).second.endsWith(QString::fromStdString(sentence)));
    // Only the configuration's damage takes the tile away.
    EXPECT_TRUE(showsOneAddTile(list));

    const int polled = tool->polls;
    view->footer()->refreshButton()->button()->click();
    ASSERT_TRUE(spinUntil([&] { return tool->polls > polled && app->refreshing().empty(); }));
    spinFor(300ms);
    EXPECT_EQ(contents(document), "[1,");
    EXPECT_EQ(app->snapshots(), good);
    ASSERT_NE(list.card(), nullptr);
    EXPECT_EQ(list.card()->inputs().snapshot, good.at(ProfileID("claude-work")));

    restoreInPlace(document);
    ASSERT_TRUE(spinUntil([&] { return !app->snapshotsError(); }, 5s));
    EXPECT_NE(footer().kind, Kind::usageUnreadable);
    EXPECT_EQ(app->snapshots().at(ProfileID("claude-work")).fetchedAt, start - 2min);
    ASSERT_TRUE(spinUntil([&] { return shown<UnreadableFileCallout>(list).empty(); }));
}

// Without a folder watcher to see it, a file put back is taken by the footer's refresh.
TEST_F(DamagedHomeTest, TheFootersRefreshRereadsTheHomesFiles) {
    add("work");
    add("home");
    std::ofstream(paths.config(), std::ios::trunc) << "{ not json";
    open(false);
    ASSERT_NE(dynamic_cast<EmptyStateView*>(view->accountsContent()), nullptr);
    restoreInPlace(paths.config());
    spinFor(300ms);
    ASSERT_TRUE(app->loadError());

    view->footer()->refreshButton()->button()->click();
    EXPECT_FALSE(app->loadError());
    ASSERT_NE(view->accountsList(), nullptr);
    EXPECT_EQ(view->accountsContent(), view->accountsList());
    ASSERT_TRUE(spinUntil([&] { return tool->polls == 1 && app->refreshing().empty(); }));
}

}  // namespace
}  // namespace zumbrel
