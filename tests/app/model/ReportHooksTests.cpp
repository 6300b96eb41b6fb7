/*
 * Checks what AppModel itself contributes to the anonymous usage report and to a problem report's
 * diagnostics. The fixture puts a fake app helper and an optional link to it in a temporary
 * directory, and replaces the login shell lookup with a fixed answer, so each case picks its own
 * command line state. The tests then build a model, let its asynchronous lookup finish, and
 * compare the report or the parsed diagnostics JSON. The last test checks order: diagnostics
 * requested after a failure must wait until that failure is written.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/model/AppModel.hpp"
#include "app/model/AppVersion.hpp"
#include "app/model/Problems.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "support/SystemText.hpp"
#include "core/platform/SystemFacts.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/store/ZumbrelVersion.hpp"
#include "core/support/Json.hpp"

namespace zumbrel::testing {
namespace {

// The model's side of problem reports and usage sharing: what it puts into the anonymous report
// and into a report's diagnostics itself.
class ReportHooksTest : public ModelFixture {
protected:
    // The helper the model is told is its own. A link counts as installed when it leads here; one
    // to another copy's helper does not.
    fs::path bundled = dir / "Zumbrel.app/Contents/Helpers/zumbrel";
    fs::path link = dir / "user/.local/bin/zumbrel";

    // The base fixture is set up first. The helper is a real file with the execute permission
    // added, so links made to it do not dangle.
    void SetUp() override {
        ModelFixture::SetUp();
        fs::create_directories(bundled.parent_path());
        std::ofstream(bundled) << "#!/bin/sh\n";
        fs::permissions(bundled, fs::perms::owner_all, fs::perm_options::add);
    }

    // A model whose new login shells find the helper as `answer`, with the link's state read and
    // answered.
    std::unique_ptr<AppModel> linkedModel(const std::string& answer, std::map<Provider, fs::path> tools = {}) {
        AppModel::Ports ports;
        ports.bundledCLI = bundled.string();
        auto made = model(std::move(ports), std::move(tools));
        // Must be set before the refresh, which would otherwise do its lookup without the fixed
        // answer.
        made->commandLine().setResolveCLICommand([answer](const CLILink&, std::stop_token) { return answer; });
        made->commandLine().refreshCLICommand();
        // The lookup ends through the event loop, so the loop has to run until it is resolved; a
        // report read earlier would not reflect `answer` yet.
        EXPECT_TRUE(spinUntil([&] { return made->commandLine().cliResolved(); }));
        return made;
    }

    // create_symlink throws if the link is already there, so a test that loops over cases removes
    // the old link before calling this.
    void linkTo(const fs::path& target) {
        fs::create_directories(link.parent_path());
        fs::create_symlink(target, link);
    }

    // Returns an empty object when the wait runs out, because asking an unfinished future for its
    // result would block the test instead of failing it.
    static Json diagnostics(AppModel& model, const std::optional<std::string>& attaching = std::nullopt) {
        const auto text = model.reportDiagnostics(attaching);
        EXPECT_TRUE(waitFor(text));
        return text.isFinished() ? json::parse(text.result()) : Json::object();
    }
};

TEST_F(ReportHooksTest, TheAnonymousReportSaysWhetherTheCommandLineIsLinkedAndFound) {
    // Another copy of the app's helper: a link to it is stale.
    const fs::path other = dir / "Old.app/Contents/Helpers/zumbrel";
    fs::create_directories(other.parent_path());
    std::ofstream(other) << "#!/bin/sh\n";

    struct Case {
        const char* name;
        std::optional<fs::path> target;  // none: no link
        std::string answer;              // how a new terminal names the helper
        AnonymousReport::CLI cli;
    };
    // The pair is linked, then found by name. Being found takes both a current link and the bare
    // name as answer: a full path means a new terminal cannot find the helper by name, and a stale
    // link gives false twice even though the answer is "zumbrel".
    const Case cases[] = {
        {"not linked", std::nullopt, bundled.string(), {false, false}},
        {"linked and found by name", bundled, "zumbrel", {true, true}},
        {"linked, its folder not on PATH", bundled, bundled.string(), {true, false}},
        {"a stale link", other, "zumbrel", {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself, not the file it leads to, and does nothing when there is none,
        // as in the first case.
        fs::remove(link);
        if (c.target) linkTo(*c.target);
        const auto model = linkedModel(c.answer);
        const AnonymousReport report = model->anonymousReport(AnonymousReport::Reason::update);
        EXPECT_EQ(report.cli, c.cli);
        EXPECT_EQ(report.reason, AnonymousReport::Reason::update);
    }
}

TEST_F(ReportHooksTest, TheAnonymousReportCarriesTheModelsDataAndTheEmptyOneNone) {
    add("work");
    add("spare", /*hidden=*/true);
    measured("work", start);
    // Written through a separate WeekCounters over the same paths, so the launch reaches the
    // report through the stored document and not through the model's memory.
    WeekCounters(paths, [] { return true; }).add(WeekCounters::Key::launch(Provider::claude), 1);
    const auto model = linkedModel("zumbrel");
    // The accounts and the snapshot were put in place outside the model, so it reloads both
    // documents before the report is taken.
    model->reloadConfig();
    model->reloadState();

    const AnonymousReport report = model->anonymousReport(AnonymousReport::Reason::weekly);
    EXPECT_EQ(report.app, ZumbrelVersion::current);
    EXPECT_EQ(report.macos, SystemFacts::kernelMajor(SystemFacts::currentKernelRelease()));
    EXPECT_EQ(report.arch, SystemFacts::architecture());
    // One shown account and one hidden one: "spare" is counted apart from "work".
    EXPECT_EQ(report.accounts.at("claude"), (AnonymousReport::Accounts{1, 0, 1}));
    // "spare" was never measured, so a single account has a status.
    EXPECT_EQ(report.status.at("claude").at("ok"), 1);
    EXPECT_EQ(report.week.launches, (std::map<std::string, std::int64_t>{{"claude", 1}}));

    // Without a model: the same shape, nothing of this home in it.
    const AnonymousReport empty = AppModel::emptyReport(AnonymousReport::Reason::update, start);
    EXPECT_EQ(empty.app, ZumbrelVersion::current);
    // The empty report leaves the system version at 0, whereas the one from a model holds the
    // kernel's major number. Version and architecture are filled in by both.
    EXPECT_EQ(empty.macos, 0);
    EXPECT_EQ(empty.arch, SystemFacts::architecture());
    EXPECT_EQ(empty.reason, AnonymousReport::Reason::update);
    EXPECT_EQ(empty.cli, (AnonymousReport::CLI{false, false}));
    EXPECT_EQ(empty.projects, (AnonymousReport::Projects{0, 0}));
    for (const auto& [tool, accounts] : empty.accounts) EXPECT_EQ(accounts, AnonymousReport::Accounts{}) << tool;
    EXPECT_TRUE(empty.status.empty());
    EXPECT_EQ(empty.week, AnonymousReport::Week{});
}

TEST_F(ReportHooksTest, DiagnosticsHoldTheBuildTheCommandLineAndTheToolsVersions) {
    fs::create_directories(dir / "bin");
    const fs::path claude = dir / "bin" / "claude";
    // A stand-alone script plays the tool. Its output has a suffix after the number, and the
    // diagnostics must keep just "2.1.3".
    std::ofstream(claude) << "#!/bin/sh\necho '2.1.3 (Claude Code)'\n";
    // Without the execute permission the script could not be run and would report no version.
    fs::permissions(claude, fs::perms::owner_all);

    struct Case {
        const char* name;
        bool linked;
        std::string answer;
        std::string line;
    };
    // The same link states as in the anonymous report, here as words. The last wording depends on
    // the system the tests run on, so onThisSystem picks between the two.
    const Case cases[] = {
        {"not linked", false, bundled.string(), "Not Installed"},
        {"linked and found", true, "zumbrel", "Installed"},
        {"linked, not found", true, bundled.string(),
         testing::onThisSystem("Not Found in Terminal", "Not Found in New Terminals")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(link);
        if (c.linked) linkTo(bundled);
        const auto model = linkedModel(c.answer, {{Provider::claude, claude}});
        const Json document = diagnostics(*model, "It broke.");
        // The test build sets no build number.
        EXPECT_EQ(document["app"]["build"], AppVersion::build() ? AppVersion::build()->toStdString() : "?");
        EXPECT_EQ(document["app"]["version"], ZumbrelVersion::current);
        EXPECT_EQ(document["commandLine"], c.line);
        EXPECT_EQ(document["tools"], (Json{{"claude", "2.1.3"}}));
        EXPECT_EQ(document["anonymousUsage"], model->usage().isOn());
        EXPECT_EQ(document["attachedError"], "It broke.");
    }
}

TEST_F(ReportHooksTest, DiagnosticsTakenRightAfterAFailureIncludeIt) {
    const auto model = this->model();
    // The problems document is busy (the helper writing, say) when the failure is recorded: the
    // diagnostics wait for the write rather than read the document without it.
    auto held = FileLock::acquire(Problems::log()->document().lockURL, std::chrono::seconds(0));
    // Recording the failure starts a write that cannot finish while `held` keeps the document
    // locked.
    model->setActionError("Couldn't save the settings: the disk is full.");
    const auto text = model->reportDiagnostics(std::nullopt);
    // Running the loop gives the diagnostics every chance to finish early; still being unfinished
    // afterwards shows that they wait for the write.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(text.isFinished());

    // Releasing the lock lets the write through, and the diagnostics after it. Keeping it any
    // longer would make the next wait time out.
    held.reset();
    ASSERT_TRUE(waitFor(text));
    const Json problems = json::parse(text.result())["recentProblems"];
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0]["area"], "app");
    EXPECT_EQ(problems[0]["message"], "Couldn't save the settings: the disk is full.");
}

}  // namespace
}  // namespace zumbrel::testing
