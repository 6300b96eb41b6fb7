/*
 * Drives the general settings pane over a model whose login item and update framework are fakes,
 * then reads the result from the pane's own widgets. A test sets up the ports and the framework
 * factory first, makes the model, and makes the pane last, because the pane works on the model by
 * reference. The fixture keeps handles on both fakes, so a test can change the system's state
 * behind a pane that is already showing. Such a change is silent: the pane learns of it from a
 * signal, such as the application becoming active or the updater's delegate reporting. Locals are
 * destroyed in reverse order, so the pane goes before its model.
 */
#include <gtest/gtest.h>

#include <QtGui/QTextDocument>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/Callout.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/model/LoginItemModel.hpp"
#include "app/model/Updater.hpp"
#include "app/platform/AutostartLoginItem.hpp"
#include "app/settings/GeneralPane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeUpdateFramework.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel::testing {
namespace {

// A login item whose status the test sets, and whose changes fail with `failure` when it has one.
class FakeLoginItem final : public LoginItemService {
public:
    // Handed out afresh by each status() call; changing it tells nobody, so a live pane needs
    // becomeActive() to notice.
    LoginItemStatus current = LoginItemStatus::notRegistered;
    // Stays set until the test clears it, so repeated changes keep failing. Reading the status
    // still works meanwhile.
    std::optional<std::string> failure;

    LoginItemStatus status() const override { return current; }
    void registerItem() override { change(LoginItemStatus::enabled); }
    void unregisterItem() override { change(LoginItemStatus::notRegistered); }
    void openLoginItemsSettings() override {}

private:
    // Throws before the assignment, so a refused change leaves the status as it was.
    void change(LoginItemStatus to) {
        if (failure) throw std::runtime_error(*failure);
        current = to;
    }
};

// The plain text of a label that may hold rich text.
std::string plain(const QLabel* label) {
    // Parsing the text as HTML drops tags and decodes entities, which lets the tests compare words
    // without knowing the label's markup.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText().toStdString();
}

// Collects the raw text, markup included, of the labels at any depth below `view`, but not of
// `view` itself. The order is that of the object tree, so an expected title and detail must come
// in that order too.
std::vector<std::string> texts(const QWidget* view) {
    std::vector<std::string> shown;
    for (const QLabel* label : view->findChildren<QLabel*>()) shown.push_back(label->text().toStdString());
    return shown;
}

// Emits the signal by hand: the application's real state stays the same, and just the slots
// connected to the signal run. The caller checks right afterwards, so the pane has to react
// without a turn of the event loop.
void becomeActive() { emit qApp->applicationStateChanged(Qt::ApplicationActive); }

// Sets an environment variable for the test's length.
class PinnedVariable {
public:
    PinnedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // A null result leaves `old_` empty, which keeps "not set" apart from "set to nothing".
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    // A variable that was unset is removed again rather than left behind empty, so later tests in
    // the process see the environment they would have had.
    ~PinnedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Not a copy: the name must outlive this object, as the string literals passed here do.
    const char* name_;
    std::optional<std::string> old_;
};

class GeneralPaneTest : public ModelFixture {
protected:
    // Shared with each model that paneModel() makes, so a test that loops over cases must set both
    // of its fields anew each time.
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    // Borrowed from the unique_ptr the factory last handed out: null until the factory has run,
    // and valid while the framework's owner lives.
    FakeFramework* framework = nullptr;

    // A build with an update framework over a feed.
    void withFramework(const std::function<void(FakeFramework&)>& setUp = {}) {
        // Runs after withFramework has returned, so `setUp` is captured by value; a reference to
        // the parameter would dangle.
        updates.framework = [this, setUp] {
            auto fake = std::make_unique<FakeFramework>();
            // Comes before the framework is handed over, so values such as `canCheck` and
            // `lastCheck` are in place at the first read.
            if (setUp) setUp(*fake);
            framework = fake.get();
            return fake;
        };
    }

    // Passes the fake login item and leaves the other ports at their defaults. Call withFramework
    // first when the test needs updates.
    std::unique_ptr<AppModel> paneModel() {
        AppModel::Ports ports;
        ports.loginItemService = loginItem;
        return model(ports);
    }

    static std::unique_ptr<GeneralPane> shown(AppModel& model, GeneralPane::Usage usage = {}) {
        auto pane = std::make_unique<GeneralPane>(model, std::move(usage));
        pane->resize(620, 700);
        pane->show();
        return pane;
    }
};

TEST_F(GeneralPaneTest, OpenAtLoginFollowsTheLoginItem) {
    struct Case {
        const char* name;
        LoginItemStatus status;
        std::optional<std::string> failure;  // flipping the switch fails with it
        bool on;
        std::vector<std::string> callout;  // title and detail; empty: none
    };
    // Used both as the exception's text and as the expected detail, so the message must reach the
    // callout unchanged.
    const std::string failure =
        "Couldn't write ~/.config/autostart/com.quillspur.zumbrel.desktop: Read-only file system";
    const std::vector<Case> cases = {
        {"enabled", LoginItemStatus::enabled, std::nullopt, true, {}},
        {"disabled", LoginItemStatus::notRegistered, std::nullopt, false, {}},
        {"a failed change", LoginItemStatus::notRegistered, failure, false, {"Couldn't change this", failure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        loginItem->current = c.status;
        loginItem->failure = c.failure;
        auto model = paneModel();
        auto pane = shown(*model);
        // Cases without a failure check how the pane starts; the failing one flips from off and
        // must end up off again.
        if (c.failure) pane->loginSwitch()->flip();
        EXPECT_EQ(pane->loginSwitch()->isOn(), c.on);
        // Must be an assertion that stops the test: the lines below dereference the callout.
        ASSERT_EQ(pane->loginCallout() != nullptr, !c.callout.empty());
        if (c.callout.empty()) continue;
        EXPECT_EQ(texts(pane->loginCallout()), c.callout);
        // Nothing to open here: the notice has no button.
        EXPECT_TRUE(pane->loginCallout()->findChildren<QAbstractButton*>().empty());
        // The system's state replaces the failure once the app is active again.
        loginItem->current = LoginItemStatus::enabled;
        // `failure` is still set here. The notice goes because the status is read again, not
        // because a change succeeded.
        becomeActive();
        EXPECT_EQ(pane->loginCallout(), nullptr);
        EXPECT_TRUE(pane->loginSwitch()->isOn());
    }
}

TEST_F(GeneralPaneTest, TheSwitchWritesAndRemovesTheAutostartEntry) {
    // The real service over the test's own folder. With an empty map, the entry's path falls under
    // `.config` in the folder given, as checked below.
    auto service = std::make_shared<AutostartLoginItem>(dir / "user", std::map<std::string, std::string>{},
                                                        "/opt/Zumbrel/Zumbrel");
    AppModel::Ports ports;
    ports.loginItemService = service;
    auto made = model(ports);
    auto pane = shown(*made);
    EXPECT_FALSE(pane->loginSwitch()->isOn());
    pane->loginSwitch()->flip();
    EXPECT_TRUE(pane->loginSwitch()->isOn());
    // Looks at the disk as well, since the switch alone could show a state that was never written.
    EXPECT_TRUE(fs::exists(service->file()));
    EXPECT_EQ(service->file(), dir / "user/.config/autostart/com.quillspur.zumbrel.desktop");
    pane->loginSwitch()->flip();
    EXPECT_FALSE(pane->loginSwitch()->isOn());
    EXPECT_FALSE(fs::exists(service->file()));
}

// Without withFramework the factory stays as the fixture left it, and the pane treats this as a
// build that can't update.
TEST_F(GeneralPaneTest, ThisBuildHasUpdatesOff) {
    auto model = paneModel();
    auto pane = shown(*model);
    EXPECT_FALSE(pane->updatesSwitch()->isOn());
    EXPECT_FALSE(pane->updatesSwitch()->isEnabled());
    EXPECT_FALSE(pane->checkNowButton()->isEnabled());
    EXPECT_EQ(pane->updateStatusLabel()->text(), "Development build: updates are off.");
    EXPECT_EQ(plain(pane->updatesDetailLabel()), "Zumbrel " + std::string(ZumbrelVersion::current) +
                                                     " · not checked yet");
    // Whatever the updater's status.
    model->updater().setStatus(Updater::Status::available("9.9.9"));
    EXPECT_EQ(pane->updateStatusLabel()->text(), "Development build: updates are off.");
}

TEST_F(GeneralPaneTest, StatusLineFollowsTheUpdater) {
    withFramework();
    auto model = paneModel();
    auto pane = shown(*model);
    // One pane goes through the whole list, so each case also checks that its text replaces the
    // one before it.
    const std::pair<Updater::Status, std::string> cases[] = {
        {Updater::Status::idle(), "Updates are signed and checked before they install."},
        {Updater::Status::checking(), "Checking…"},
        {Updater::Status::upToDate(), "You're on the latest version."},
        {Updater::Status::available("0.7.0"), "Zumbrel 0.7.0 is available."},
        {Updater::Status::failed("The feed couldn't be reached."), "Couldn't check: The feed couldn't be reached."},
    };
    for (const auto& [status, text] : cases) {
        SCOPED_TRACE(::testing::Message() << text);
        model->updater().setStatus(status);
        EXPECT_EQ(pane->updateStatusLabel()->text().toStdString(), text);
    }
}

TEST_F(GeneralPaneTest, CheckNowAndTheAutomaticSwitchGoToTheFramework) {
    withFramework();
    auto model = paneModel();
    auto pane = shown(*model);
    // Shows that the factory has run before the pointer is used further down.
    ASSERT_NE(framework, nullptr);
    EXPECT_TRUE(pane->updatesSwitch()->isEnabled());
    EXPECT_TRUE(pane->updatesSwitch()->isOn());
    pane->updatesSwitch()->flip();
    EXPECT_FALSE(framework->automatic);
    EXPECT_FALSE(pane->updatesSwitch()->isOn());

    ASSERT_TRUE(pane->checkNowButton()->isEnabled());
    pane->checkNowButton()->click();
    // Holds straight after the click, with no turn of the event loop in between; the fake has
    // reported no result yet.
    EXPECT_EQ(model->updater().status(), Updater::Status::checking());
    EXPECT_EQ(pane->updateStatusLabel()->text(), "Checking…");
    // One click must ask exactly once. Other calls the fake recorded don't matter.
    EXPECT_EQ(std::count(framework->calls.begin(), framework->calls.end(), "check"), 1);

    // A framework that can't check now: the button is off.
    withFramework([](FakeFramework& fake) { fake.canCheck = false; });
    // The new factory serves this second model; the first model keeps the framework it has.
    auto busy = paneModel();
    auto busyPane = shown(*busy);
    EXPECT_FALSE(busyPane->checkNowButton()->isEnabled());
}

TEST_F(GeneralPaneTest, DetailGivesTheLastCheckInTheUsersLocaleAndZone) {
    // Both variables are pinned before the model and the pane exist, and restored after those are
    // gone.
    const PinnedVariable locale("LC_ALL", "en_US.UTF-8");
    const PinnedVariable zone("TZ", "Europe/Berlin");
    // 5 January 2026, 14:04 UTC: 15:04 in Berlin.
    const Time checked{std::chrono::sys_days{std::chrono::January / 5 / 2026} + 14h + 4min};
    withFramework([checked](FakeFramework& fake) { fake.lastCheck = checked; });
    auto model = paneModel();
    auto pane = shown(*model);
    // Not const, because the loop below edits it: the narrow space is three bytes in UTF-8,
    // replaced by one plain space.
    std::string detail = plain(pane->updatesDetailLabel());
    // ICU puts a narrow no-break space before the day period.
    for (std::size_t at; (at = detail.find("\u202f")) != std::string::npos;) detail.replace(at, 3, " ");
    EXPECT_EQ(detail, "Zumbrel " + std::string(ZumbrelVersion::current) + " · last checked jan 5, 2026, 3:04 pm");

    // A check today is named so.
    framework->lastCheck = systemNow();
    // The new check time is set before this report, since it is the report that makes the pane
    // write its detail again.
    framework->delegate->foundNoUpdate();
    ASSERT_TRUE(spinUntil([&] { return model->updater().status() == Updater::Status::upToDate(); }));
    // Looks for a part of the text, as the time of day after it depends on when the test runs.
    EXPECT_NE(plain(pane->updatesDetailLabel()).find("· last checked today"), std::string::npos)
        << plain(pane->updatesDetailLabel());
}

TEST_F(GeneralPaneTest, ReportAProblemOpensTheReportWithNothingAttached) {
    auto model = paneModel();
    auto unwired = shown(*model);
    // No handler for opening a report is set yet. The pane below is made after one is, so this
    // test doesn't ask whether a live pane notices.
    EXPECT_FALSE(unwired->reportButton()->isEnabled());

    std::vector<std::string> opened;
    model->requests().setOpenReport([&](const std::string& error) { opened.push_back(error); });
    auto pane = shown(*model);
    ASSERT_TRUE(pane->reportButton()->isEnabled());
    pane->reportButton()->click();
    // Compares the whole list, so a missing call fails just as a second one would.
    EXPECT_EQ(opened, std::vector<std::string>{""});
}

TEST_F(GeneralPaneTest, ServesTheWhatsSentRequestOnlyWithASheet) {
    auto model = paneModel();
    // Raised before there is a pane, so a pane has to look for a waiting request when it appears,
    // not just listen for new ones.
    model->requests().setUsageSheetRequested(true);
    // No sheet: the request stays for whoever can serve it.
    auto without = shown(*model);
    EXPECT_EQ(without->whatsSentSheet(), nullptr);
    EXPECT_TRUE(model->requests().usageSheetRequested());
    // Takes the first pane away while the request is still pending, which leaves it for the pane
    // with a sheet.
    without.reset();

    std::function<void()> close;
    std::function<void()> showSheet;
    // Each factory receives a callback: the first one's opens the sheet, the second one's closes
    // it. The test keeps both and calls them in place of real buttons.
    GeneralPane::Usage usage{
        [&](AppModel&, std::function<void()> show) {
            showSheet = std::move(show);
            return new QLabel(QStringLiteral("Share anonymous usage"));
        },
        [&](AppModel&, std::function<void()> closeSheet) {
            close = std::move(closeSheet);
            return new QLabel(QStringLiteral("What's sent"));
        },
    };
    auto pane = shown(*model, usage);
    ASSERT_NE(pane->whatsSentSheet(), nullptr);
    // Served means cleared; otherwise the same request could open the sheet again.
    EXPECT_FALSE(model->requests().usageSheetRequested());
    EXPECT_EQ(pane->whatsSentSheet()->windowModality(), Qt::WindowModal);
    close();
    EXPECT_EQ(pane->whatsSentSheet(), nullptr);

    // The group's button, and a request while the page shows, open it again.
    showSheet();
    ASSERT_NE(pane->whatsSentSheet(), nullptr);
    close();
    model->requests().setUsageSheetRequested(true);
    EXPECT_NE(pane->whatsSentSheet(), nullptr);
    EXPECT_FALSE(model->requests().usageSheetRequested());
}

}  // namespace
}  // namespace zumbrel::testing
