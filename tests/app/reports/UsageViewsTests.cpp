/*
 * Checks the views through which usage sharing is explained and controlled: the popover's notice,
 * the settings group with its switch, and the sheet showing what is sent. They all read and change
 * one stored state through the app model, so a test acts on one view and then looks at the model
 * or another view. The wiring has to fill the ports before a model is built and be attached to the
 * model afterwards. A second model without a report server, sharing the same stored keys, shows
 * how a build that can't send words things differently.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ReportsWiring.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/WeekdayDate.hpp"
#include "app/model/AppModel.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/EmptyStateView.hpp"
#include "app/reports/UsageViews.hpp"
#include "app/settings/GeneralPane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "app/support/Rendering.hpp"
#include "support/SystemText.hpp"

namespace zumbrel::usage_views_tests {
namespace {

using testing::spinUntil;
namespace fs = std::filesystem;

// A model of a build with a report server (one nobody answers: nothing is sent here), its usage
// keys in a temporary folder, with the popover's notice wired.
class UsageViewsTest : public testing::ModelFixture {
protected:
    std::unique_ptr<AppModel> app;
    std::vector<std::string> copied;
    int settingsOpened = 0;
    std::unique_ptr<ReportsWiring> wiring;

    // The order counts: the ports are filled first, the model is built from them, and only then is
    // the wiring attached to it.
    void SetUp() override {
        ModelFixture::SetUp();
        fs::create_directories(dir / "prefs");
        AppModel::Ports ports;
        ports.usagePreferences = Preferences(dir / "prefs", "com.quillspur.zumbrel");
        wiring = std::make_unique<ReportsWiring>(QUrl("https://127.0.0.1:9"));
        wiring->fill(ports);
        // Set after fill, so this is the function the model gets whatever fill put there: each
        // post is answered at once with a 500 and no network is used.
        ports.postUsage = [](const QByteArray&) { return settledPosting(PostOutcome::answered(500)); };
        // Copied text lands in a list instead of the real clipboard.
        ports.launching.writePasteboard = [this](const std::string& text) { copied.push_back(text); };
        app = model(ports);
        wiring->wire(*app);
        app->requests().setOpenSettings([this] { ++settingsOpened; });
    }
    // The wiring goes first, while the model it was attached to still exists, and both are gone
    // before the base fixture that the model was built from is torn down.
    void TearDown() override {
        wiring.reset();
        app.reset();
        ModelFixture::TearDown();
    }

    // Another model of the same home, of a development build (no report server), wired by
    // `none`, which outlives it.
    std::unique_ptr<AppModel> developmentModel(ReportsWiring& none) {
        // Takes over the first model's preferences, so both read the same sharing and notice state
        // and differ only in having a report server.
        AppModel::Ports ports;
        ports.usagePreferences = app->usagePreferences();
        none.fill(ports);
        auto made = model(ports);
        none.wire(*made);
        return made;
    }

    // The views of that kind the parent shows (those on their way out are hidden).
    template <class View>
    static int count(const QWidget& parent) {
        // The parent needn't be on screen: a child of a window that was never shown isn't visible,
        // but it doesn't count as hidden until it is hidden itself.
        int shown = 0;
        for (View* view : parent.findChildren<View*>())
            if (!view->isHidden()) ++shown;
        return shown;
    }
};

TEST_F(UsageViewsTest, NoticeIsShownUntilAnswered) {
    EXPECT_TRUE(app->usageNoticeDue());
    // Builds the items anew at each call, so the same helper reads the empty state before and
    // after the notice is answered.
    const auto ids = [&] {
        std::vector<std::string> all;
        for (const auto& item : EmptyStateView::items(*app, ReportsWiring::usageNotice())) all.push_back(item.id());
        return all;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"usage", "add", "command"}));
    add("work");
    // The account was added to the stored configuration, and the model has to read it again before
    // the list is built.
    app->reloadConfig();
    AccountsList list(*app, ReportsWiring::usageNotice());
    ASSERT_EQ(count<UsageNotice>(list), 1);

    // "Show What's Sent" leaves it in place and asks the settings window for the sheet.
    UsageNotice* notice = nullptr;
    // Picks the shown notice by the same rule as count, so the clicks below don't go to one on its
    // way out.
    for (UsageNotice* view : list.findChildren<UsageNotice*>())
        if (!view->isHidden()) notice = view;
    notice->showButton()->click();
    // The click leaves a request in the model and calls the settings opener once. It doesn't count
    // as an answer, so the notice stays due.
    EXPECT_TRUE(app->requests().usageSheetRequested());
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(app->usageNoticeDue());

    // OK answers it for good; sharing stays on.
    notice->okButton()->click();
    EXPECT_TRUE(app->usage().noticeShown());
    EXPECT_TRUE(app->usage().isOn());
    // The list drops the notice in a later turn of the loop. The pointer to it isn't used after
    // this.
    ASSERT_TRUE(spinUntil([&] { return count<UsageNotice>(list) == 0; }));
    EXPECT_EQ(ids(), (std::vector<std::string>{"add", "command"}));
}

TEST_F(UsageViewsTest, TurnOffAndTheSwitch) {
    UsageNotice notice(*app);
    // Turning sharing off is an answer too: it stores the off state and marks the notice as shown,
    // so it won't be due again.
    notice.turnOffButton()->click();
    EXPECT_FALSE(app->usage().isOn());
    EXPECT_TRUE(app->usage().noticeShown());
    EXPECT_FALSE(app->usageNoticeDue());

    int sheets = 0;
    UsageSettingsGroup group(*app, [&] { ++sheets; });
    // The group is built after the notice stored its answer, so the switch has to start from the
    // stored value, not from a default.
    EXPECT_FALSE(group.sharingSwitch()->isOn());
    group.sharingSwitch()->flip();
    EXPECT_TRUE(app->usage().isOn());
    group.showButton()->click();
    EXPECT_EQ(sheets, 1);
    // A switch that can't be stored shows the stored value and the store's sentence, under it.
    fs::remove(app->usagePreferences()->file());
    // A folder in the place of the preferences file makes the next store fail. The file has to be
    // removed first, as a folder can't be created over it.
    fs::create_directories(app->usagePreferences()->file());
    // This flip asks for off and can't be stored, so both the model and the switch must go back to
    // on.
    group.sharingSwitch()->flip();
    EXPECT_TRUE(app->usage().isOn());
    EXPECT_TRUE(group.sharingSwitch()->isOn());
    ASSERT_TRUE(app->actionError().has_value());
    EXPECT_FALSE(group.refusal()->isHidden());
    EXPECT_EQ(group.refusal()->text().toStdString(), *app->actionError());
    // Stored again, the sentence goes.
    fs::remove(app->usagePreferences()->file());
    // With the empty folder removed, the same flip goes through: sharing turns off and the refusal
    // is hidden.
    group.sharingSwitch()->flip();
    EXPECT_FALSE(app->usage().isOn());
    EXPECT_TRUE(group.refusal()->isHidden());
}

TEST_F(UsageViewsTest, WhatsSentSheet) {
    int closes = 0;
    WhatsSentSheet sheet(*app, [&] { ++closes; });
    // Read once and used throughout: the sheet must show this exact text, keep showing it while
    // sharing is off, and copy it unchanged.
    const std::string preview = app->usage().preview();
    EXPECT_EQ(sheet.reportLabel()->text().toStdString(), preview);
    EXPECT_EQ(sheet.scheduleLabel()->text(), "Not sent yet");
    EXPECT_EQ(sheet.headingLabel()->text().toStdString(),
              testing::onThisSystem("This is the next report, exactly as it goes out, once a week. Nothing in it can "
                                    "identify you or this Mac.",
                                    "This is the next report, exactly as it goes out, once a week. Nothing in it can "
                                    "identify you or this computer."));

    // The sheet is already open, and its schedule line and heading must follow the change without
    // being rebuilt.
    app->setUsageSharing(false);
    EXPECT_EQ(sheet.scheduleLabel()->text(), "Not sent while off");
    EXPECT_TRUE(sheet.headingLabel()->text().startsWith("Sharing is off, so nothing is sent."));
    EXPECT_EQ(sheet.reportLabel()->text().toStdString(), preview);

    // The sheet itself is never shown in this test, so visibility is asked relative to it.
    EXPECT_FALSE(sheet.neverLabel()->isVisibleTo(&sheet));
    sheet.neverButton()->click();
    EXPECT_TRUE(sheet.neverLabel()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.neverLabel()->text().toStdString(),
              testing::onThisSystem("Never sent: any id for you or this Mac, IP addresses, emails, account or project "
                                    "names, folders and paths, prompts, session ids, tokens, or anything Claude, Codex "
                                    "or Antigravity printed.",
                                    "Never sent: any id for you or this computer, IP addresses, emails, account or "
                                    "project names, folders and paths, prompts, session ids, tokens, or anything "
                                    "Claude, Codex or Antigravity printed."));
    // The button is a toggle: once the list is open its label offers to hide it.
    EXPECT_EQ(static_cast<QLabel*>(sheet.neverButton()->label())->text(), "Hide what's never sent");

    sheet.copyButton()->click();
    EXPECT_EQ(copied, std::vector<std::string>{preview});
    EXPECT_EQ(app->toast().text(), "Copied the report.");
    sheet.doneButton()->click();
    EXPECT_EQ(closes, 1);

    // Noon UTC on Monday, December 15, 2025. The next report is due seven days later, which gives
    // Monday, December 22, in the line below.
    const Time sent = std::chrono::sys_days{std::chrono::year{2025} / 12 / 15} + std::chrono::hours(12);
    // A fixed locale and time zone keep the expected text the same on every machine.
    const auto date = [](Time t) { return weekdayDate(t, "en_US", "UTC"); };
    EXPECT_EQ(WhatsSentSheet::schedule(true, sent, date), "Last sent Mon, Dec 15 \u00B7 next around Mon, Dec 22");
    // Being off wins over a known last send: the date isn't mentioned at all.
    EXPECT_EQ(WhatsSentSheet::schedule(false, sent, date), "Not sent while off");
}

TEST_F(UsageViewsTest, NoticeOpensTheSheetOnTheGeneralPage) {
    UsageNotice notice(*app);
    // The request is made before any settings page exists. It waits in the model until the page is
    // shown, which opens the sheet and clears the request, so it can't open a second time.
    notice.showButton()->click();
    GeneralPane pane(*app, ReportsWiring::generalPaneUsage());
    pane.show();
    ASSERT_TRUE(spinUntil([&] { return pane.whatsSentSheet() != nullptr; }));
    EXPECT_FALSE(app->requests().usageSheetRequested());
    EXPECT_NE(pane.whatsSentSheet()->findChild<WhatsSentSheet*>(), nullptr);
}

TEST_F(UsageViewsTest, ADevelopmentBuildShowsNoNotice) {
    // Declared before the model that is wired to it, so it is destroyed after it.
    ReportsWiring none(std::nullopt);
    const auto development = developmentModel(none);
    // The shared keys still hold an unanswered notice, which would be due in the first model. Here
    // the missing report server alone keeps it back.
    EXPECT_FALSE(development->usageNoticeDue());
    WhatsSentSheet sheet(*development, [] {});
    EXPECT_EQ(sheet.scheduleLabel()->text(), "Never sent by this build: it has no report server");
}

// A build without a report server promises no weekly report: with sharing on, the heading says
// nothing is sent, as the schedule line does; with a server it promises the weekly report.
TEST_F(UsageViewsTest, OnlyABuildThatSendsPromisesAWeeklyReport) {
    ReportsWiring none(std::nullopt);
    const auto development = developmentModel(none);
    struct Case {
        const char* name;
        AppModel* model;
        bool promises;
    };
    const Case cases[] = {{"with a report server", app.get(), true}, {"without one", development.get(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sharing must be on in both cases, or the heading would say that nothing is sent for that
        // reason and the comparison would prove nothing.
        ASSERT_TRUE(c.model->usage().isOn());
        WhatsSentSheet sheet(*c.model, [] {});
        const QString heading = sheet.headingLabel()->text();
        // The two phrases exclude each other: each heading must contain exactly one of them.
        EXPECT_EQ(heading.contains("exactly as it goes out, once a week"), c.promises) << heading.toStdString();
        EXPECT_EQ(heading.contains("nothing is sent"), !c.promises) << heading.toStdString();
    }
}

// The report is set in 10.5-point monospaced type, the schedule line in the secondary colour.
TEST_F(UsageViewsTest, TheReportsTypeAndTheScheduleLinesColour) {
    WhatsSentSheet sheet(*app, [] {});
    // A font set in pixels gives its size directly; one set in points reports -1 pixels and is
    // converted. At 96 dots per inch, for example, 7.875 points * 96 / 72 gives the expected 10.5.
    const QFont font = sheet.reportLabel()->font();
    EXPECT_TRUE(testing::drawsMonospaced(font, sheet.reportLabel()));
    // In pixels as the label's screen draws it.
    EXPECT_NEAR(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * sheet.reportLabel()->logicalDpiY() / 72.0,
                10.5, 0.01);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The scheme is switched on the living sheet, so the label has to take the new colour over
        // at once, in both directions.
        environment::setColorScheme(&sheet, scheme);
        EXPECT_EQ(sheet.scheduleLabel()->palette().color(QPalette::WindowText), Theme::secondary(scheme));
    }
}

}  // namespace
}  // namespace zumbrel::usage_views_tests
