/*
 * Checks how CLILocator turns a provider into the path of its command line tool: from an override,
 * the folders of a search path or of a fallback list, or the answer of the user's login shell.
 * Most tests put small executables in a temporary folder and hand the locator a fake runner, whose
 * recorded calls show whether the shell was asked. A fake shell has to read the marker out of the
 * script it is given, because each lookup makes a new one. The last tests run real shells with
 * start-up files of their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "support/FakeProcesses.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::makeExecutable;
using testing::TempDir;
using testing::writeFile;

// The marker the lookup's script prints before `command -v`.
std::string markerOf(const ProcessSpec& spec) {
    // The arguments are "-lc" and then the script, hence index 1; at() throws when there are
    // fewer.
    const std::string& script = spec.arguments.at(1);
    const std::string prefix = "printf '%s\\n' ";
    const auto start = script.find(prefix);
    // Returned rather than thrown, so that a changed script shows up as a failed comparison. At 11
    // characters it also fails the check for a marker of at least 16.
    if (start == std::string::npos) return "<no marker>";
    const auto from = start + prefix.size();
    // From "printf '%s\n' X; command -v claude" this takes X. Without a semicolon the count is
    // merely too large, and substr stops at the end of the script.
    return script.substr(from, script.find(';', from) - from);
}

// A shell's answer: `before` printed by the start-up files, then the marker, then `after`.
std::function<ProcessResult(const ProcessSpec&)> shellPrinting(std::string before, std::string after,
                                                               int exitCode = 0, bool timedOut = false) {
    // Captures copies, because the function runs after the arguments are gone. The marker is read
    // at the time of the call. It gets a line of its own only when `before` is empty or ends in a
    // line feed.
    return [=](const ProcessSpec& spec) {
        return ProcessResult{exitCode, before + markerOf(spec) + "\n" + after, "", timedOut};
    };
}

// Shared, so that a test can set the answer and read the calls while the locator holds the runner
// too. With no answer set, the lookup finds nothing.
std::shared_ptr<FakeRunner> fakeRunner() { return std::make_shared<FakeRunner>(); }

// Fixes the shell and the user name, which these tests don't vary. A test that leaves out the
// search path and the overrides leaves the locator with the fallback folders and the shell.
CLILocator locatorIn(std::shared_ptr<ProcessRunner> runner, const fs::path& home,
                     std::vector<fs::path> fallbacks, std::optional<std::string> searchPath = std::nullopt,
                     std::map<Provider, fs::path> overrides = {}) {
    return CLILocator(std::move(runner), std::move(overrides), "/bin/sh", home, "ann", std::move(fallbacks),
                      std::move(searchPath));
}

TEST(CLILocatorError, NotFoundNamesTheCommandTheToolAndWhereItLooked) {
    const TempDir temp;
    auto runner = fakeRunner();
    // No fallback folders and no search path, so the shell is the last place to ask.
    auto locator = locatorIn(runner, temp.path(), {});
    try {
        locator.executable(Provider::codex);
        FAIL() << "expected notFound";
    } catch (const CLILocatorError& error) {
        EXPECT_STREQ(error.what(),
                     "Couldn't find `codex`. Install Codex, and make sure `codex` runs in a new terminal (Zumbrel "
                     "uses your login shell's PATH, ~/.local/bin, /opt/homebrew/bin and /usr/local/bin).");
        EXPECT_EQ(error.kind(), CLILocatorError::Kind::notFound);
        EXPECT_EQ(error.provider(), Provider::codex);
    }
    EXPECT_EQ(runner->calls().size(), 1u);  // the shell was asked before giving up
    // Here the command and the tool's name differ by more than case, so neither can stand in for
    // the other in the message.
    EXPECT_STREQ(CLILocatorError::notFound(Provider::antigravity).what(),
                 "Couldn't find `agy`. Install Antigravity, and make sure `agy` runs in a new terminal (Zumbrel "
                 "uses your login shell's PATH, ~/.local/bin, /opt/homebrew/bin and /usr/local/bin).");
}

TEST(CLILocator, DefaultFallbackFoldersIncludeLinuxbrewAfterHomebrew) {
    // The order matters, because the first folder that holds the tool wins. Only the first entry
    // depends on the home folder passed in.
    EXPECT_EQ(CLILocator::defaultFallbackDirectories("/home/ann"),
              (std::vector<fs::path>{"/home/ann/.local/bin", "/opt/homebrew/bin", "/home/linuxbrew/.linuxbrew/bin",
                                     "/usr/local/bin"}));
}

TEST(CLILocator, OverrideIsReturnedAsItIsEvenWhenMissing) {
    const TempDir temp;
    // A tool that works lies in the fallback folder, so getting the override back shows that it
    // comes first and is not checked for existence.
    makeExecutable(temp / "bin/claude");
    auto runner = fakeRunner();
    auto locator = locatorIn(runner, temp.path(), {temp / "bin"}, std::nullopt,
                             {{Provider::claude, "/nonexistent/claude"}});
    EXPECT_EQ(locator.executable(Provider::claude), fs::path("/nonexistent/claude"));
    // Asked twice because a remembered path is checked before it is used again; an override must
    // not be dropped that way.
    EXPECT_EQ(locator.executable(Provider::claude), fs::path("/nonexistent/claude"));
    EXPECT_TRUE(runner->calls().empty());
}

TEST(CLILocator, SearchPathSkipsEmptyPiecesAndWhatIsNotAnExecutableFile) {
    const TempDir temp;
    // Both unusable candidates stand before the good one. The folder matters because its execute
    // bits only permit entering it, so a test of permissions alone would accept it.
    writeFile(temp / "plain/claude", "not executable");
    fs::create_directories(temp / "folder/claude");
    makeExecutable(temp / "tools/claude");
    makeExecutable(temp / "later/claude");
    auto runner = fakeRunner();

    // Empty pieces stand at the start, in the middle and at the end. In a shell's PATH each would
    // mean the current folder. The first usable hit is in tools, so later must not be reached.
    const std::string searchPath = "::" + (temp / "missing").string() + ":" + (temp / "plain").string() + "::" +
                                   (temp / "folder").string() + ":" + (temp / "tools").string() + ":" +
                                   (temp / "later").string() + "::";
    auto locator = locatorIn(runner, temp.path(), {}, searchPath);
    EXPECT_EQ(locator.executable(Provider::claude), temp / "tools/claude");
    EXPECT_TRUE(runner->calls().empty());
}

TEST(CLILocator, RelativeSearchPathPieceGivesAnAbsolutePath) {
    const TempDir temp;
    makeExecutable(temp / "tools/codex");
    const auto relative = fs::relative(temp / "tools", fs::current_path());
    // Without this the test could pass on an absolute piece and prove nothing.
    ASSERT_TRUE(relative.is_relative());
    auto locator = locatorIn(fakeRunner(), temp.path(), {}, ":" + relative.string() + ":");
    const auto found = locator.executable(Provider::codex);
    EXPECT_TRUE(found.is_absolute()) << found;
    // Compares the files, not the spelling: an absolute path made from a relative piece may still
    // contain "..", as in /work/../tmp/x/tools/codex.
    EXPECT_TRUE(fs::equivalent(found, temp / "tools/codex"));
}

TEST(CLILocator, FallbackFolderIsTakenWithoutStartingTheShellAndKept) {
    const TempDir temp;
    makeExecutable(temp / "brew/claude");
    makeExecutable(temp / "usr-local/claude");
    makeExecutable(temp / "shell-path/claude");
    auto runner = fakeRunner();
    // The shell would give a path of its own, so taking the answer from the wrong source shows in
    // the result as well as in the calls.
    runner->answer = shellPrinting("", (temp / "shell-path/claude").string() + "\n");
    auto locator = locatorIn(runner, temp.path(), {temp / "empty", temp / "brew", temp / "usr-local"});

    EXPECT_EQ(locator.executable(Provider::claude), temp / "brew/claude");
    EXPECT_EQ(locator.executable(Provider::claude), temp / "brew/claude");
    EXPECT_TRUE(runner->calls().empty());
}

TEST(CLILocator, ShellAnswerIsKeptAndTheShellNotAskedAgain) {
    const TempDir temp;
    makeExecutable(temp / "shell-path/agy");
    auto runner = fakeRunner();
    runner->answer = shellPrinting("", (temp / "shell-path/agy").string() + "\n");
    // The fallback folder is never created. It counts as a folder without the tool, and the search
    // moves on to the shell.
    auto locator = locatorIn(runner, temp.path(), {temp / "empty"});

    EXPECT_EQ(locator.executable(Provider::antigravity), temp / "shell-path/agy");
    EXPECT_EQ(locator.executable(Provider::antigravity), temp / "shell-path/agy");
    // Two lookups but one call: the second was answered from the path kept by the first.
    EXPECT_EQ(runner->calls().size(), 1u);
}

TEST(CLILocator, CachedPathThatNoLongerRunsIsSearchedAgain) {
    // Each breakage defeats a weaker check. Something still exists at the path after the folder
    // and the 0644 cases, a folder normally has execute bits, and a dangling link is there only
    // for a check that doesn't follow it.
    const std::pair<std::string, std::function<void(const fs::path&)>> breakages[] = {
        {"removed", [](const fs::path& p) { fs::remove(p); }},
        {"replaced by a folder", [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         }},
        {"no longer executable", [](const fs::path& p) { fs::permissions(p, fs::perms(0644)); }},
        {"dangling link", [](const fs::path& p) {
             fs::remove(p);
             fs::create_symlink(p.parent_path() / "gone", p);
         }},
    };
    for (const auto& [name, breakIt] : breakages) {
        SCOPED_TRACE(name);
        // A new folder and locator for each breakage, so that no file or remembered path carries
        // over to the next.
        const TempDir temp;
        makeExecutable(temp / "first/codex");
        makeExecutable(temp / "second/codex");
        auto runner = fakeRunner();
        auto locator = locatorIn(runner, temp.path(), {temp / "first", temp / "second"});

        // Fills the cache; everything below relies on this path being the remembered one.
        ASSERT_EQ(locator.executable(Provider::codex), temp / "first/codex");
        breakIt(temp / "first/codex");
        EXPECT_EQ(locator.executable(Provider::codex), temp / "second/codex");

        // Once nothing is left, the shell is asked and the failure is reported, not the old path.
        fs::remove(temp / "second/codex");
        EXPECT_THROW(locator.executable(Provider::codex), CLILocatorError);
        // One call over all three lookups: the first two were answered from the folders, and only
        // the last had to go to the shell.
        EXPECT_EQ(runner->calls().size(), 1u);
    }
}

TEST(CLILocator, LinkToAnExecutableCounts) {
    const TempDir temp;
    makeExecutable(temp / "real/claude-1.2");
    fs::create_directories(temp / "bin");
    fs::create_symlink(temp / "real/claude-1.2", temp / "bin/claude");
    auto locator = locatorIn(fakeRunner(), temp.path(), {temp / "bin"});
    // The link itself is returned, not the file it points to, so the path stays good when the link
    // is pointed at another version.
    EXPECT_EQ(locator.executable(Provider::claude), temp / "bin/claude");
}

TEST(CLILocator, ForgetDropsTheCachedPath) {
    const TempDir temp;
    makeExecutable(temp / "second/claude");
    auto locator = locatorIn(fakeRunner(), temp.path(), {temp / "first", temp / "second"});

    ASSERT_EQ(locator.executable(Provider::claude), temp / "second/claude");
    // This folder comes first in the list, so a new search would find this file. Getting the
    // second folder's path next proves that the cache answered.
    makeExecutable(temp / "first/claude");
    EXPECT_EQ(locator.executable(Provider::claude), temp / "second/claude");
    // Forgetting one provider must leave the paths of the others alone.
    locator.forget(Provider::codex);
    EXPECT_EQ(locator.executable(Provider::claude), temp / "second/claude");
    locator.forget(Provider::claude);
    EXPECT_EQ(locator.executable(Provider::claude), temp / "first/claude");
}

TEST(CLILocator, ShouldForgetOnlyWhenTheExecutableItselfFailed) {
    // The first three errors are about the file: it is missing, may not be run, or has no format
    // the system can execute. EAGAIN and ENOMEM mean a shortage of processes or memory, and a
    // closed session says nothing about the path, so searching again would not help.
    const std::pair<ProcessError, bool> cases[] = {
        {ProcessError::spawnFailed("/x/claude", ENOENT), true},
        {ProcessError::spawnFailed("/x/claude", EACCES), true},
        {ProcessError::spawnFailed("/x/claude", ENOEXEC), true},
        {ProcessError::spawnFailed("/x/claude", EAGAIN), false},
        {ProcessError::spawnFailed("/x/claude", ENOMEM), false},
        {ProcessError::sessionClosed(), false},
    };
    for (const auto& [error, expected] : cases) EXPECT_EQ(CLILocator::shouldForget(error), expected) << error.what();
}

// Holds one lookup inside the fake shell while another runs. If the locator kept a lock during the
// shell call, the second could not finish before the first was released.
TEST(CLILocator, CallWaitingForTheShellDoesNotHoldUpOthers) {
    const TempDir temp;
    makeExecutable(temp / "bin/codex");
    makeExecutable(temp / "shell-path/claude");
    std::promise<void> release;
    // A shared future because the lambda below copies it, and std::function accepts only callables
    // that can be copied.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> shellStarted;
    auto runner = fakeRunner();
    runner->answer = [&, released](const ProcessSpec& spec) {
        // Setting a promise twice throws, so this answer can serve one lookup only. The other must
        // find its tool in the fallback folder.
        shellStarted.set_value();
        released.wait();
        return ProcessResult{0, markerOf(spec) + "\n" + (temp / "shell-path/claude").string() + "\n", "", false};
    };
    auto locator = locatorIn(runner, temp.path(), {temp / "bin"});

    auto slow = std::async(std::launch::async, [&] { return locator.executable(Provider::claude); });
    // Waits until the first lookup is inside the shell, so that the two are sure to overlap.
    shellStarted.get_future().wait();
    auto quick = std::async(std::launch::async, [&] { return locator.executable(Provider::codex); });
    // The outcome is stored and checked only after the release. Leaving the test earlier would
    // hang it, because the destructor of a future from std::async waits for its thread, and that
    // thread waits for the release.
    const bool quickFinished = quick.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();

    EXPECT_TRUE(quickFinished);
    EXPECT_EQ(quick.get(), temp / "bin/codex");
    EXPECT_EQ(slow.get(), temp / "shell-path/claude");
}

TEST(CLILocatorLoginShell, AsksTheLoginShellWithAMinimalEnvironment) {
    auto runner = fakeRunner();
    EXPECT_EQ(CLILocator::loginShellLookup("claude", *runner, "/usr/bin/fish", "/home/ann", "ann"), std::nullopt);
    // A copy, so the reference taken from it below stays valid when the later lookup adds a call
    // to the runner.
    const auto calls = runner->calls();
    ASSERT_EQ(calls.size(), 1u);
    const ProcessSpec& spec = calls[0];
    EXPECT_EQ(spec.executable, fs::path("/usr/bin/fish"));
    ASSERT_EQ(spec.arguments.size(), 2u);
    EXPECT_EQ(spec.arguments[0], "-lc");
    const std::string marker = markerOf(spec);
    // Long enough that a start-up file is very unlikely to print the same text by chance.
    EXPECT_GE(marker.size(), 16u);
    EXPECT_EQ(spec.arguments[1], "printf '%s\\n' " + marker + "; command -v claude");
    // Compares the whole map, so a variable inherited from the test's own environment would fail
    // here.
    EXPECT_EQ(spec.environment, (std::map<std::string, std::string>{{"HOME", "/home/ann"},
                                                                    {"USER", "ann"},
                                                                    {"TERM", "dumb"},
                                                                    {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}}));
    EXPECT_EQ(spec.currentDirectory, std::nullopt);
    EXPECT_EQ(spec.timeout, std::chrono::seconds(10));
    EXPECT_EQ(spec.stdin, std::nullopt);

    // Every lookup has a marker of its own.
    CLILocator::loginShellLookup("claude", *runner, "/usr/bin/fish", "/home/ann", "ann");
    // A fixed marker could turn up in a start-up file's output and make an earlier line look like
    // the answer.
    EXPECT_NE(markerOf(runner->calls()[1]), marker);
}

TEST(CLILocatorLoginShell, TakesTheFirstExecutableOfTheCommandsNameAfterTheMarker) {
    const TempDir temp;
    const auto tool = temp / "bin/claude";
    makeExecutable(tool);
    // It has the right name and can be run, so only its place before the marker rules it out.
    makeExecutable(temp / "decoy/claude");
    writeFile(temp / "plain/claude", "not executable");
    const std::string path = tool.string();
    const std::string decoy = (temp / "decoy/claude").string();

    struct Case {
        std::string name;
        std::string before;
        std::string after;
        std::optional<fs::path> expected;
    };
    // A line counts when, with blanks trimmed, it is an absolute path to an executable file of the
    // command's name. So /usr/bin/env is passed over for its name and the search goes on to the
    // next line, while bin/claude fails for being relative. The lines of a function or an alias
    // contain no such path.
    const Case cases[] = {
        {"plain answer", "", path + "\n", tool},
        {"greeting and a path before the marker", "Welcome back!\n/usr/bin/env\n" + decoy + "\n", path + "\n", tool},
        {"blanks around the path", "", " \t " + path + "\t  \n", tool},
        {"no final line feed", "", path, tool},
        {"empty lines around", "\n\n", "\n\n" + path + "\n\n", tool},
        {"other executable first", "", "/usr/bin/env\n" + path + "\n", tool},
        {"a tool path printed only before the marker", path + "\n", "", std::nullopt},
        {"shell function", "", "claude () {\n    echo hi\n}\n", std::nullopt},
        {"alias", "", "alias claude='npx claude'\n", std::nullopt},
        {"only a differently named executable", "", "/usr/bin/env\n", std::nullopt},
        {"not executable", "", (temp / "plain/claude").string() + "\n", std::nullopt},
        {"missing file", "", (temp / "missing/claude").string() + "\n", std::nullopt},
        {"relative path", "", "bin/claude\n", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeRunner runner;
        runner.answer = shellPrinting(c.before, c.after);
        EXPECT_EQ(CLILocator::loginShellLookup("claude", runner, "/bin/sh", temp.path(), "ann"), c.expected)
            << c.name;
    }

    FakeRunner noMarker;
    // The path is good, but with no marker it can't be told from start-up output, so it is not
    // taken.
    noMarker.answer = [&](const ProcessSpec&) { return ProcessResult{0, path + "\n", "", false}; };
    EXPECT_EQ(CLILocator::loginShellLookup("claude", noMarker, "/bin/sh", temp.path(), "ann"), std::nullopt);
}

TEST(CLILocatorLoginShell, ShellFailuresGiveNone) {
    const TempDir temp;
    const auto tool = temp / "bin/codex";
    makeExecutable(tool);

    FakeRunner failed;
    // The output alone would be accepted; the exit code of 1 is what rejects it.
    failed.answer = shellPrinting("", tool.string() + "\n", 1);
    EXPECT_EQ(CLILocator::loginShellLookup("codex", failed, "/bin/sh", temp.path(), "ann"), std::nullopt);

    FakeRunner timedOut;
    // 137 is 128 + 9, the status of a program ended by SIGKILL.
    timedOut.answer = shellPrinting("", tool.string() + "\n", 137, true);
    EXPECT_EQ(CLILocator::loginShellLookup("codex", timedOut, "/bin/sh", temp.path(), "ann"), std::nullopt);

    FakeRunner unstartable;
    // The return type is spelled out because the body only throws. It would otherwise be deduced
    // as void, which doesn't fit a function returning ProcessResult.
    unstartable.answer = [](const ProcessSpec& spec) -> ProcessResult {
        throw ProcessError::spawnFailed(spec.executable.string(), ENOENT);
    };
    EXPECT_EQ(CLILocator::loginShellLookup("codex", unstartable, "/bin/sh", temp.path(), "ann"), std::nullopt);

    LiveProcessRunner live;
    // The real runner meets a shell that doesn't exist, and the lookup must again give none rather
    // than let an error through.
    EXPECT_EQ(CLILocator::loginShellLookup("codex", live, temp / "no-such-shell", temp.path(), "ann"), std::nullopt);
}

// Real login shells whose start-up file talks and builds the PATH the tool is found on.
TEST(CLILocatorLoginShell, RealLoginShellFindsTheToolOnThePathItsStartupFileBuilds) {
    // Pairs each shell with a file it reads from the home folder when started as a login shell.
    struct LoginShell {
        fs::path program;
        std::string startupFile;
    };
    for (const LoginShell& shell : {LoginShell{"/bin/sh", ".profile"}, LoginShell{"/bin/bash", ".bash_profile"}}) {
        SCOPED_TRACE(shell.program.string());
        // A shell that isn't installed is passed over without failing the test.
        if (!CLILocator::isExecutableFile(shell.program)) continue;
        const TempDir home;
        makeExecutable(home / "tools/claude");
        makeExecutable(home / "decoy/claude");
        // The file prints a greeting, an unrelated executable and a decoy of the right name, all
        // before the marker. The PATH it exports holds the tool's folder but not the decoy's, so
        // finding the tool shows that the file was read and its output ignored.
        writeFile(home / shell.startupFile, "echo 'Good morning, ann'\n"
                                            "echo /usr/bin/env\n"
                                            "echo " + (home / "decoy/claude").string() + "\n"
                                            "PATH=" + (home / "tools").string() + ":/usr/bin:/bin\n"
                                            "export PATH\n");
        auto runner = std::make_shared<LiveProcessRunner>();
        EXPECT_EQ(CLILocator::loginShellLookup("claude", *runner, shell.program, home.path(), "ann"),
                  home / "tools/claude");

        // No overrides, no fallback folders and no search path, so the result can only come from
        // the shell.
        CLILocator locator(runner, {}, shell.program, home.path(), "ann", std::vector<fs::path>{});
        EXPECT_EQ(locator.executable(Provider::claude), home / "tools/claude");
        // Relies on the system's own folders, which stay on the PATH, holding no command of this
        // name.
        EXPECT_THROW(locator.executable(Provider::codex), CLILocatorError);
    }
}

TEST(CLILocatorLoginShell, RealLoginShellWithAShellFunctionGivesNone) {
    for (const auto& [program, startupFile] :
         {std::pair<fs::path, std::string>{"/bin/sh", ".profile"}, {"/bin/bash", ".bash_profile"}}) {
        SCOPED_TRACE(program.string());
        if (!CLILocator::isExecutableFile(program)) continue;
        const TempDir home;
        // For a function, `command -v` prints just the name. That is no absolute path, so there is
        // no file to run.
        writeFile(home / startupFile, "claude() { echo hi; }\n");
        LiveProcessRunner runner;
        EXPECT_EQ(CLILocator::loginShellLookup("claude", runner, program, home.path(), "ann"), std::nullopt);
    }
}

}  // namespace
}  // namespace zumbrel
