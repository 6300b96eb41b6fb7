#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <utility>

#include "app/model/StatusMenuLines.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "support/SystemText.hpp"

namespace zumbrel::testing {
namespace {

// The first row that applies wins: a link whose shell check is still out reads "Checking…"
// whatever the rest says.
TEST(CLILineTest, TheFirstRowThatAppliesWins) {
    struct Case {
        const char* name;
        CLIState state;
        CLILine expected;
    };
    const Case cases[] = {
        {"linked, not resolved", {true, false, false, false},
         {"Checking\u2026", CLILineTone::tertiary, "Asking a new terminal where zumbrel is"}},
        {"linked, not resolved, stale answers", {true, false, true, true},
         {"Checking\u2026", CLILineTone::tertiary, "Asking a new terminal where zumbrel is"}},
        {"works", {true, true, true, false}, {"Installed", CLILineTone::ok, "zumbrel works in new terminals"}},
        {"not on PATH", {true, true, false, true},
         {onThisSystem("Not Found in Terminal", "Not Found in New Terminals"), CLILineTone::critical,
          "Click to fix it in Settings"}},
        {"not linked", {false, false, false, false},
         {"Not Installed", CLILineTone::critical, "Click to set it up in Settings"}},
        {"linked elsewhere", {false, true, false, false},
         {"Not Installed", CLILineTone::critical, "Click to set it up in Settings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cliLine(c.state), c.expected);
    }
}

// The model's line follows its link: none, then linked and asking a shell, then answered.
using CLILineOfModelTest = ModelFixture;

TEST_F(CLILineOfModelTest, TheCommandLineLineFollowsTheModelsLink) {
    const fs::path bundled = dir / "Zumbrel.app/Contents/Helpers/zumbrel";
    fs::create_directories(bundled.parent_path());
    std::ofstream(bundled) << "#!/bin/sh\n";
    AppModel::Ports ports;
    ports.bundledCLI = bundled.string();
    auto app = model(std::move(ports));
    // The shell answers only once the test has seen the line while it asks: a quick answer is
    // taken at once, which would skip "Checking…". Declared after the model, so the shell is
    // released before the model waits for its jobs, even when an assertion ends the test early.
    struct Release {
        std::promise<void> promise;
        std::shared_future<void> answered = promise.get_future().share();
        bool released = false;
        void release() {
            if (!std::exchange(released, true)) promise.set_value();
        }
        ~Release() { release(); }
    } shell;
    app->commandLine().setResolveCLICommand([answered = shell.answered](const CLILink&, std::stop_token) {
        answered.wait();
        return std::string("zumbrel");
    });
    app->commandLine().refreshCLICommand();
    EXPECT_EQ(cliLine(*app).title, "Not Installed");

    fs::create_directories(dir / "user/.local/bin");
    fs::create_symlink(bundled, dir / "user/.local/bin/zumbrel");
    app->commandLine().refreshCLICommand();
    EXPECT_EQ(cliLine(*app).title, "Checking\u2026");
    shell.release();
    ASSERT_TRUE(spinUntil([&] { return app->commandLine().cliResolved(); }));
    EXPECT_EQ(cliLine(*app).title, "Installed");
}

TEST(TerminalNameTest, NamesTheTerminalEachPreferenceOpens) {
    struct Case {
        TerminalPreference preference;
        bool herdrInstalled;
        std::string expected;
    };
    const Case cases[] = {
        {TerminalPreference::copy, false, "Copy Command"},
        {TerminalPreference::copy, true, "Copy Command"},
        {TerminalPreference::automatic, true, "Automatic (herdr)"},
        {TerminalPreference::automatic, false, onThisSystem("Automatic (Terminal)", "Automatic (System Terminal)")},
        {TerminalPreference::herdr, false, "herdr"},
        {TerminalPreference::ghostty, false, "Ghostty"},
        // A choice stored on macOS names the terminal that stands for it elsewhere.
        {TerminalPreference::iterm, true, onThisSystem("iTerm", "System Terminal")},
        {TerminalPreference::terminal, true, onThisSystem("Terminal", "System Terminal")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << terminal_preference::rawValue(c.preference) << " herdr "
                                          << c.herdrInstalled);
        EXPECT_EQ(terminalName(c.preference, c.herdrInstalled), c.expected);
    }
}

}  // namespace
}  // namespace zumbrel::testing
