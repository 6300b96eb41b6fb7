#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/kit/PlainText.hpp"
#include "app/model/AppModel.hpp"
#include "app/popover/CommandBlock.hpp"
#include "app/popover/PopoverFooter.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeMotionClock.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/model/Profile.hpp"
#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = FooterStatus::Kind;
using FooterTest = testing::ModelFixture;

// The first case that applies wins: toast, unreadable configuration, unreadable usage data, failed
// action, a poll under way, the last update, nothing.
TEST(FooterStatusLine, SaysTheFirstThingThatApplies) {
    const Time now = Time{std::chrono::hours(500000)};
    const std::string version = "v" + std::string(ZumbrelVersion::current);
    using Text = std::optional<std::string>;
    struct Case {
        const char* name;
        Text toast, failure, loadError, actionError;
        bool refreshing;
        std::optional<Time> latest;
        FooterStatus expected;
        Text snapshotsError = {};
    };
    const Case cases[] = {
        {"toast with a failure", "Launch failed.", "Terminal didn't open: gone", "bad", "worse", true, now,
         {Kind::toast, "Launch failed.", std::nullopt, "Terminal didn't open: gone"}},
        {"toast alone", "Copied.", {}, {}, {}, false, {}, {Kind::toast, "Copied.", std::nullopt, std::nullopt}},
        {"config unreadable", {}, {}, "bad JSON", "disk full", true, now,
         {Kind::configUnreadable, "Config unreadable", "bad JSON", "Config unreadable: bad JSON"}},
        {"config outranks usage data", {}, {}, "bad JSON", "disk full", true, now,
         {Kind::configUnreadable, "Config unreadable", "bad JSON", "Config unreadable: bad JSON"}, "[1,"},
        {"usage data unreadable", {}, {}, {}, "disk full", true, now,
         {Kind::usageUnreadable, "Usage data unreadable", "[1,", "Usage data unreadable: [1,"}, "[1,"},
        {"toast over usage data", "Copied.", {}, {}, {}, false, now,
         {Kind::toast, "Copied.", std::nullopt, std::nullopt}, "[1,"},
        {"couldn't save", {}, {}, {}, "disk full", true, now,
         {Kind::couldntSave, "Couldn't save", "disk full", "Couldn't save: disk full"}},
        {"refreshing", {}, {}, {}, {}, true, now - 2h, {Kind::refreshing, "Refreshing\u2026", {}, {}}},
        {"updated just now", {}, {}, {}, {}, false, now - 30s,
         {Kind::updated, "Updated just now \u00b7 " + version, {}, {}}},
        {"updated 2h ago", {}, {}, {}, {}, false, now - 2h, {Kind::updated, "Updated 2h ago \u00b7 " + version, {}, {}}},
        {"nothing polled yet", {}, {}, {}, {}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(footerStatus(c.toast, c.failure, c.loadError, c.snapshotsError, c.actionError, c.refreshing,
                               c.latest, now),
                  c.expected);
    }
}

// The texts and links actually shown in the footer's line.
std::vector<QString> texts(const QWidget* line) {
    std::vector<QString> found;
    for (const auto* view : line->findChildren<QWidget*>())
        if (!view->accessibleName().isEmpty() && view->isVisibleTo(line->window()))
            found.push_back(view->accessibleName());
    return found;
}

// An error's "Report…" attaches the error with its heading; no report window wired: no link.
TEST_F(FooterTest, ReportAttachesTheErrorAndHidesWithoutAReportWindow) {
    auto app = model();
    std::vector<std::string> reported;
    app->requests().setOpenReport([&](const std::string& error) { reported.push_back(error); });
    PopoverFooter footer(*app);
    footer.show();
    EXPECT_EQ(footer.status().kind, Kind::none);

    app->setActionError("The disk is full.");
    ASSERT_EQ(footer.status().kind, Kind::couldntSave);
    EXPECT_EQ(texts(footer.statusLine()), (std::vector<QString>{"Couldn't save", "Report\u2026"}));

    std::ofstream(paths.config(), std::ios::trunc) << "{ not json";
    app->reloadConfig();
    ASSERT_EQ(footer.status().kind, Kind::configUnreadable);
    auto* link = footer.statusLine()->findChild<ReportLink*>();
    ASSERT_NE(link, nullptr);
    const QWidget* label = nullptr;
    for (const auto* view : footer.statusLine()->findChildren<QWidget*>())
        if (view->accessibleName() == QStringLiteral("Config unreadable")) label = view;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->toolTip(), PlainText::toolTipText(*app->loadError()));
    link->button()->click();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "Config unreadable: " + *app->loadError());

    app->requests().setOpenReport(nullptr);
    app->setActionError("Another failure.");
    PopoverFooter unwired(*app);
    unwired.show();
    EXPECT_EQ(texts(unwired.statusLine()), std::vector<QString>{"Config unreadable"});
}

// Two quick clicks make one refresh, and the arrow stops once no account is being polled.
// A toast fades its line in over a fifth of a second, and so does what follows it; other changes
// of the line show at once.
TEST_F(FooterTest, AToastAndWhatFollowsItFadeIn) {
    testing::FakeMotionClock clock;
    auto app = model();
    PopoverFooter footer(*app);
    footer.show();
    app->setActionError("The disk is full.");
    EXPECT_EQ(footer.statusOpacity(), 1);

    app->launching().copy("text", "Copied.");
    ASSERT_EQ(footer.status().kind, Kind::toast);
    EXPECT_EQ(footer.statusOpacity(), 0);
    clock.run(0.1);
    EXPECT_NEAR(footer.statusOpacity(), 0.5, 0.05);
    clock.run(0.11);
    EXPECT_EQ(footer.statusOpacity(), 1);
    EXPECT_EQ(footer.statusLine()->graphicsEffect(), nullptr);
}

TEST_F(FooterTest, QuickRefreshClicksMakeOneRefresh) {
    add("work");
    add("home");
    auto app = model();
    PopoverFooter footer(*app);
    footer.show();
    int turnsStarted = 0;
    QObject::connect(app.get(), &AppModel::refreshingChanged, [&] {
        if (footer.refreshButton()->spinning()) ++turnsStarted;
    });
    footer.refreshButton()->button()->click();
    footer.refreshButton()->button()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return tool->polls == 2 && app->refreshing().empty(); }));
    testing::spinFor(200ms);
    EXPECT_EQ(tool->polls, 2);
    EXPECT_GT(turnsStarted, 0);
    EXPECT_FALSE(footer.refreshButton()->spinning());
    EXPECT_EQ(footer.status().kind, Kind::updated);
}

// The block shows the fixed command and copies the model's, which here names the helper by its
// path and the home folder; a narrow block shrinks it to 0.8, then cuts it, and keeps its button.
TEST_F(FooterTest, CommandBlockShowsTheFixedCommandAndCopiesTheModels) {
    std::vector<std::string> copied;
    AppModel::Ports ports;
    ports.launching.writePasteboard = [&](const std::string& text) { copied.push_back(text); };
    auto app = model(ports);
    CommandBlock block([&] { app->launching().copyFirstRunCommand(); });
    block.resize(block.sizeHint().width() + 40, block.sizeHint().height());
    block.show();

    QString runs;
    for (const auto& run : CommandBlock::highlighted(ColorScheme::dark)) runs += run.text;
    EXPECT_EQ(runs, QStringLiteral("$ zumbrel profile add claude --name Work"));
    EXPECT_EQ(block.shownText(), runs);
    EXPECT_EQ(block.shownScale(), 1.0);

    block.copyButton()->click();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], FirstRun::addCommand(app->commandLine().cliCommand(), app->launching().commandHome()));
    EXPECT_EQ(copied[0].rfind("ZUMBREL_HOME=", 0), 0u);
    EXPECT_NE(copied[0].find(app->commandLine().bundledCLIPath()), std::string::npos);
    EXPECT_EQ(app->toast().text(), "Copied. Paste it in a terminal.");

    block.resize(block.sizeHint().width() * 9 / 10, block.height());
    EXPECT_LT(block.shownScale(), 1.0);
    EXPECT_EQ(block.shownText(), runs);

    block.resize(block.sizeHint().width() / 2, block.height());
    EXPECT_DOUBLE_EQ(block.shownScale(), 0.8);
    EXPECT_TRUE(block.shownText().endsWith(QStringLiteral("\u2026")));
    EXPECT_LT(block.shownText().size(), runs.size());
    EXPECT_TRUE(block.rect().contains(block.copyButton()->geometry()));
}

// The copy button is its whole 18-point frame, the area a click presses, and its mark is drawn
// whole inside it.
TEST_F(FooterTest, TheCopyButtonIsItsWholeFrame) {
    auto app = model();
    int copies = 0;
    CommandBlock block([&] { ++copies; });
    block.resize(block.sizeHint().width() + 40, block.sizeHint().height());
    block.show();
    QAbstractButton* copy = block.copyButton();
    EXPECT_EQ(copy->size(), QSize(18, 18));
    for (const QWidget* part : copy->findChildren<QWidget*>())
        EXPECT_TRUE(copy->rect().contains(QRect(part->mapTo(copy, QPoint(0, 0)), part->size())));
    copy->click();
    EXPECT_EQ(copies, 1);
}

// A toast is a message to read: a long one wraps beside the buttons, whole, and the footer grows
// to hold it.
TEST_F(FooterTest, ALongToastWrapsWhole) {
    auto app = model();
    PopoverFooter footer(*app);
    footer.resize(360, footer.sizeHint().height());
    footer.show();
    const int oneLine = footer.height();
    const std::string toast =
        "Launch command copied. Paste it in a terminal: the session opens there on claude-work, in the folder you "
        "chose.";
    app->launching().copy("text", toast);
    ASSERT_EQ(footer.status().kind, Kind::toast);
    footer.resize(360, footer.heightForWidth(360));
    QApplication::processEvents();

    QLabel* said = nullptr;
    for (QLabel* label : footer.statusLine()->findChildren<QLabel*>())
        if (label->text() == QString::fromStdString(toast)) said = label;
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->wordWrap());
    // All of its lines fit the label, and the label fits the footer, left of the buttons.
    EXPECT_GE(said->height(), said->heightForWidth(said->width()));
    EXPECT_GT(said->height(), 2 * QFontMetrics(said->font()).height() - 2);
    const QRect inFooter(said->mapTo(&footer, QPoint(0, 0)), said->size());
    EXPECT_TRUE(footer.rect().contains(inFooter));
    EXPECT_LE(inFooter.right(), footer.refreshButton()->geometry().left());
    EXPECT_GT(footer.height(), oneLine);
}

// Opening the panel looks at the link again: a link made since shows up in the model.
TEST_F(FooterTest, AppearingRefreshesAStaleCommandLineState) {
    auto app = model();
    const fs::path link = app->commandLine().cliLinkLocation();
    fs::create_directories(link.parent_path());
    fs::create_symlink("/nowhere/Other.app/Contents/Helpers/zumbrel", link);
    PopoverView popover(*app, true);
    EXPECT_EQ(app->commandLine().cliStatus().kind, CLILink::Status::Kind::absent);
    popover.show();
    ASSERT_TRUE(
        testing::spinUntil([&] { return app->commandLine().cliStatus().kind == CLILink::Status::Kind::stale; }));
    EXPECT_TRUE(testing::spinUntil([&] { return app->commandLine().cliResolved(); }));
}

}  // namespace
}  // namespace zumbrel
