/*
 * Checks the steps from a profile to a startable tool. AdapterContext supplies the locator, base
 * environment, working folder and time limit; ToolCommand::prepare finds the executable and adapts
 * the environment, and spec adds the arguments, folder and limit. startWithRetry prepares a
 * command, hands it to the caller's start function and may prepare a second one if the spawn
 * fails. The executables here are files in a temporary folder that are looked up but not run, so a
 * spawn failure is thrown by the test's own lambda.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/providers/AdapterContext.hpp"
#include "core/providers/ToolCommand.hpp"
#include "support/FakeProcesses.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::makeExecutable;
using testing::TempDir;
using testing::writeFile;
using Env = std::map<std::string, std::string>;

AdapterContext contextIn(const TempDir& temp, Env base = {}) {
    // A login shell that finds nothing; no test here gets as far as running a tool.
    auto runner = std::make_shared<FakeRunner>();
    // There are no overrides, and "first" is searched before "second", so a test decides which
    // executable wins by where it creates the file.
    auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, fs::path>{}, "/bin/sh", temp / "home",
                                                "ann", std::vector<fs::path>{temp / "first", temp / "second"});
    return AdapterContext(runner, locator, std::move(base), temp / "home", nullptr, std::chrono::seconds(30),
                          temp / "home/state/poll-cwd");
}

Profile claudeProfile() {
    return Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath("/z/profiles/claude-work"),
                         ProfileState::active, false, Time{});
}

TEST(AdapterContext, CreatesTheWorkingFolderBestEffort) {
    const TempDir temp;
    const auto context = contextIn(temp);
    EXPECT_TRUE(fs::is_directory(temp / "home/state/poll-cwd"));
    // contextIn supplies no clock, so now() has to follow the system clock; the minute of
    // tolerance covers the time between the two readings.
    EXPECT_LE(std::chrono::abs(context.now() - systemNow()), std::chrono::minutes(1));

    // A plain file stands where the parent folder should be, so the folder cannot be created. The
    // constructor must carry on regardless, since an exception here would fail the test.
    writeFile(temp / "file", "x");
    const AdapterContext blocked(context.runner, context.locator, {}, temp / "home", nullptr,
                                 std::chrono::seconds(30), temp / "file/poll-cwd");
    EXPECT_FALSE(fs::exists(temp / "file/poll-cwd"));

    const Time fixed = Time{} + std::chrono::hours(24);
    const AdapterContext clocked(context.runner, context.locator, {}, temp / "home", [fixed] { return fixed; },
                                 nullptr, std::chrono::seconds(5), temp / "cwd");
    EXPECT_EQ(clocked.now(), fixed);
}

TEST(ToolCommand, FindsTheToolAndBuildsItsEnvironmentForTheProfile) {
    const TempDir temp;
    makeExecutable(temp / "second/claude");
    const std::string folder = (temp / "second").string();
    // The tool's folder sits in the middle of PATH and must move to the front without appearing
    // twice. The API key must vanish, CLAUDE_CONFIG_DIR must give way to the profile's own home,
    // and LANG passes through untouched.
    const auto context = contextIn(temp, {{"PATH", "/usr/bin:" + folder + ":/bin"},
                                          {"ANTHROPIC_API_KEY", "sk-ant"},
                                          {"CLAUDE_CONFIG_DIR", "/elsewhere"},
                                          {"LANG", "C.UTF-8"}});

    const auto command = ToolCommand::prepare(claudeProfile(), context);
    EXPECT_EQ(command.executable, temp / "second/claude");
    EXPECT_EQ(command.environment, (Env{{"PATH", folder + ":/usr/bin:/bin"},
                                        {"CLAUDE_CONFIG_DIR", "/z/profiles/claude-work"},
                                        {"LANG", "C.UTF-8"}}));

    const auto spec = command.spec({"auth", "status", "--json"}, context);
    EXPECT_EQ(spec.executable, command.executable);
    EXPECT_EQ(spec.arguments, (std::vector<std::string>{"auth", "status", "--json"}));
    EXPECT_EQ(spec.environment, command.environment);
    EXPECT_EQ(spec.currentDirectory, temp / "home/state/poll-cwd");
    EXPECT_EQ(spec.timeout, std::chrono::seconds(30));
    EXPECT_EQ(spec.stdin, std::nullopt);

    // No codex executable exists in either search folder, so prepare throws instead of returning a
    // command without a path.
    EXPECT_THROW(ToolCommand::prepare(Profile::make(Provider::codex, "work", "Work", ProfileHome::makeDefault(),
                                                    ProfileState::active, false, Time{}),
                                      context),
                 CLILocatorError);
}

TEST(ToolCommand, TellsTheContextOfAToolItCannotFind) {
    const TempDir temp;
    makeExecutable(temp / "second/claude");
    auto context = contextIn(temp);
    std::vector<CLILocatorError> told;
    context.toolNotFound = [&](const CLILocatorError& error) { told.push_back(error); };

    ToolCommand::prepare(claudeProfile(), context);
    EXPECT_TRUE(told.empty());

    const auto codex = Profile::make(Provider::codex, "work", "Work", ProfileHome::makeDefault(),
                                     ProfileState::active, false, Time{});
    // The callback does not replace the exception: the context is told once and the caller still
    // gets the error.
    EXPECT_THROW(ToolCommand::prepare(codex, context), CLILocatorError);
    EXPECT_EQ(told, std::vector<CLILocatorError>{CLILocatorError::notFound(Provider::codex)});
}

TEST(ToolCommand, RetriesOnceWithAnotherExecutableWhenTheFoundOneNoLongerStarts) {
    const TempDir temp;
    makeExecutable(temp / "first/claude");
    makeExecutable(temp / "second/claude");
    const auto context = contextIn(temp, {{"PATH", "/usr/bin"}});
    std::vector<ToolCommand> started;

    // startWithRetry returns whatever the start function returns, here the path of the executable
    // that finally started.
    const auto result = ToolCommand::startWithRetry(claudeProfile(), context, {}, [&](const ToolCommand& command) {
        started.push_back(command);
        if (started.size() == 1) {
            fs::remove(temp / "first/claude");  // uninstalled between the lookup and the spawn
            throw ProcessError::spawnFailed(command.executable.string(), ENOENT);
        }
        return command.executable;
    });
    EXPECT_EQ(result, temp / "second/claude");
    ASSERT_EQ(started.size(), 2u);
    // The environment is built anew for the second attempt. Had the first one been reused, PATH
    // would still begin with the "first" folder.
    EXPECT_EQ(started[1].environment.at("PATH"), (temp / "second").string() + ":/usr/bin");
}

TEST(ToolCommand, DoesNotRetryOtherFailuresOrTheSameExecutable) {
    struct Case {
        std::string name;
        int errorNumber;
        bool removeTool;
        bool expectNotFound;
    };
    // EAGAIN comes back unchanged although the tool is gone, so that error must not lead to a new
    // lookup, which would report a missing tool instead. With ENOEXEC the file stays, and another
    // lookup could only find the same path. With ENOENT and no other copy, the lookup's own error
    // replaces the spawn failure.
    const Case cases[] = {
        {"another spawn failure", EAGAIN, true, false},
        {"same executable found again", ENOEXEC, false, false},
        {"tool gone for good", ENOENT, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        makeExecutable(temp / "first/claude");
        const auto context = contextIn(temp);
        int calls = 0;
        // The return type is spelled out because a body that only throws would otherwise be
        // deduced as void.
        const auto start = [&](const ToolCommand& command) -> int {
            ++calls;
            if (c.removeTool) fs::remove(command.executable);
            throw ProcessError::spawnFailed(command.executable.string(), c.errorNumber);
        };
        if (c.expectNotFound) {
            EXPECT_THROW(ToolCommand::startWithRetry(claudeProfile(), context, {}, start), CLILocatorError);
        } else {
            // EXPECT_THROW would check just the type; catching the error also shows that the
            // original error number survives.
            try {
                ToolCommand::startWithRetry(claudeProfile(), context, {}, start);
                ADD_FAILURE() << "expected the spawn failure";
            } catch (const ProcessError& error) {
                EXPECT_EQ(error.errorNumber(), c.errorNumber);
            }
        }
        // In all three cases the start function must not be entered a second time.
        EXPECT_EQ(calls, 1);
    }
}

}  // namespace
}  // namespace zumbrel
