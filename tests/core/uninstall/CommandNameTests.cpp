#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/uninstall/CLILink.hpp"
#include "core/uninstall/CLIPathLog.hpp"
#include "core/uninstall/ShellProfiles.hpp"
#include "core/uninstall/UninstallTestSupport.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::makeExecutable;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A temporary real user with an app bundle, the link in place, and a Zumbrel home.
struct CommandHome {
    TempDir tmp;
    fs::path home = tmp / "home";
    fs::path bundled = tmp / "Applications/Zumbrel.app/Contents/Helpers/zumbrel";
    RealUser user{home, "/bin/zsh", "tester"};
    CLILink link{CLILink::defaultLink(home), bundled};
    ZumbrelPaths paths{home / ".zumbrel", user};

    CommandHome() {
        makeExecutable(bundled);
        fs::create_directories(home);
    }
    void installLink() const { link.install(false); }
    std::string full() const { return bundled.string(); }
    CLIPathLog::Observation observed(std::optional<fs::path> found) const {
        return {std::move(found), ShellProfiles::fingerprint(home)};
    }
};

// A login shell's answer as the lookup reads it: its marker line, then `path`.
std::function<ProcessResult(const ProcessSpec&)> shellAnswering(const std::string& path) {
    return [path](const ProcessSpec& spec) {
        const std::string& script = spec.arguments.at(1);
        const std::string prefix = "printf '%s\\n' ";
        const auto from = script.find(prefix) + prefix.size();
        const std::string marker = script.substr(from, script.find(';', from) - from);
        return ProcessResult{0, marker + "\n" + path + "\n", "", false};
    };
}

TEST(CLILinkCommandName, FromAFoundPath) {
    CommandHome h;
    h.installLink();
    EXPECT_EQ(CLILink::commandName(std::nullopt, h.bundled), h.full());
    EXPECT_EQ(CLILink::commandName(h.link.link, h.bundled), "zumbrel");
    EXPECT_EQ(CLILink::commandName(h.bundled, h.bundled), "zumbrel");
    EXPECT_EQ(CLILink::commandName(fs::path("/usr/local/bin/zumbrel"), h.bundled), h.full());
}

TEST(CLILinkCommandName, FullPathWheneverTheLinkIsNotOurs) {
    const std::function<void(CommandHome&)> setUps[] = {
        [](CommandHome&) {},
        [](CommandHome& h) {
            fs::create_directories(h.link.link.parent_path());
            fs::create_symlink("/Applications/Other.app/Contents/Helpers/zumbrel", h.link.link);
        },
        [](CommandHome& h) { writeFile(h.link.link, "x"); },
        [](CommandHome& h) { fs::create_directories(h.link.link); },
    };
    for (const auto& setUp : setUps) {
        CommandHome h;
        setUp(h);
        writeFile(h.home / ".zshrc", "export PATH=\"$HOME/.local/bin:$PATH\"\n");
        FakeRunner runner;
        runner.answer = shellAnswering(h.link.link.string());
        EXPECT_EQ(h.link.commandName(runner, h.user, h.observed(h.link.link)), h.full());
        EXPECT_TRUE(runner.calls().empty());
    }
}

TEST(CLILinkCommandName, TrustsTheObservationWhileTheStartupFilesAreUnchanged) {
    CommandHome h;
    h.installLink();
    writeFile(h.home / ".zshrc", "alias x=y\n");
    FakeRunner runner;

    // Found this app's helper through the link: no shell.
    EXPECT_EQ(h.link.commandName(runner, h.user, h.observed(h.link.link)), "zumbrel");
    // Another executable zumbrel comes first on PATH: no shell either.
    const fs::path other = h.tmp / "brew/bin/zumbrel";
    makeExecutable(other);
    EXPECT_EQ(h.link.commandName(runner, h.user, h.observed(other)), h.full());
    EXPECT_TRUE(runner.calls().empty());

    // A start-up file changed since: the login shell decides (here it finds nothing).
    const auto stale = h.observed(h.link.link);
    writeFile(h.home / ".zshrc", "alias x=z\n");
    EXPECT_EQ(h.link.commandName(runner, h.user, stale), h.full());
    ASSERT_EQ(runner.calls().size(), 1u);
    const ProcessSpec spec = runner.calls().front();
    EXPECT_EQ(spec.executable, fs::path("/bin/zsh"));
    EXPECT_EQ(spec.environment.at("HOME"), h.home.string());
    EXPECT_EQ(spec.environment.at("USER"), "tester");

    // An observed file that is gone: the shell decides, and its answer counts.
    runner.answer = shellAnswering(h.link.link.string());
    EXPECT_EQ(h.link.commandName(runner, h.user, h.observed(h.tmp / "gone/zumbrel")), "zumbrel");
    runner.answer = shellAnswering(other.string());
    EXPECT_EQ(h.link.commandName(runner, h.user, std::nullopt), h.full());
    EXPECT_EQ(h.link.commandName(runner, h.user, CLIPathLog::Observation{}), h.full());
    EXPECT_EQ(runner.calls().size(), 4u);
}

TEST(CLILinkCommandName, AStartupLineCountsWhenTheShellFindsNothing) {
    CommandHome h;
    h.installLink();
    FakeRunner runner;  // finds nothing
    EXPECT_EQ(h.link.commandName(runner, h.user, std::nullopt), h.full());
    writeFile(h.home / ".zshrc", "export PATH=\"$HOME/.local/bin:$PATH\"\n");
    EXPECT_EQ(h.link.commandName(runner, h.user, std::nullopt), "zumbrel");
}

// The real login shells, with a start-up file that puts ~/.local/bin on PATH.
TEST(CLILinkCommandName, RealLoginShellsFindTheLink) {
    struct Shell {
        const char* path;
        const char* startupFile;
    };
    for (const Shell shell : {Shell{"/bin/bash", ".bash_profile"}, Shell{"/bin/zsh", ".zprofile"}}) {
        if (::access(shell.path, X_OK) != 0) {
            std::cout << "[ SKIPPED  ] " << shell.path << " is not installed; install it (scripts/install-deps)\n";
            continue;
        }
        SCOPED_TRACE(shell.path);
        CommandHome h;
        h.user.shell = shell.path;
        h.installLink();
        LiveProcessRunner runner;

        // Without the line the shell finds no zumbrel, and no start-up file adds the folder.
        EXPECT_EQ(h.link.commandName(runner, h.user, std::nullopt), h.full());

        writeFile(h.home / shell.startupFile, "export PATH=\"$HOME/.local/bin:$PATH\"\n");
        // Keep the static reading out of it: the answer must come from the shell itself.
        ASSERT_TRUE(ShellProfiles::addToPath(h.link.link.parent_path(), h.home));
        EXPECT_EQ(CLILocator::loginShellLookup("zumbrel", runner, shell.path, h.home, "tester"), h.link.link);
        EXPECT_EQ(h.link.commandName(runner, h.user, std::nullopt), "zumbrel");
    }
}

TEST(CLIPathLog, RecordsWhereTheHelperIsFoundOnlyWhenThatChanges) {
    CommandHome h;
    h.installLink();
    const CLIPathLog log(h.paths, h.home);
    EXPECT_EQ(log.observation(), CLIPathLog::Observation{});

    // A folder without zumbrel, one with a zumbrel that cannot run, then the link.
    const fs::path notRunnable = h.tmp / "plain/zumbrel";
    writeFile(notRunnable, "not executable");
    fs::permissions(notRunnable, fs::perms(0644));
    const std::string path = (h.tmp / "empty").string() + "::" + notRunnable.parent_path().string() + ":" +
                             h.link.link.parent_path().string();
    log.observe(path);
    const std::string fingerprint = ShellProfiles::fingerprint(h.home);
    EXPECT_EQ(log.observation(), (CLIPathLog::Observation{fs::canonical(h.bundled), fingerprint}));
    EXPECT_EQ(log.found(), fs::canonical(h.bundled));

    const fs::path file = h.paths.state() / "cli-path.json";
    const auto json = json::parse(readFile(file));
    EXPECT_EQ(json, (Json{{"found", fs::canonical(h.bundled).string()}, {"shells", fingerprint}}));

    // The same again writes nothing.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    log.observe(path);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A start-up file changes: a new entry.
    writeFile(h.home / ".bashrc", "x\n");
    log.observe(path);
    EXPECT_EQ(log.observation().shells, ShellProfiles::fingerprint(h.home));
    EXPECT_NE(log.observation().shells, fingerprint);

    // No PATH: no "found" key at all.
    log.observe(std::nullopt);
    EXPECT_EQ(json::parse(readFile(file)), (Json{{"shells", ShellProfiles::fingerprint(h.home)}}));
    EXPECT_EQ(log.found(), std::nullopt);
}

TEST(CLIPathLog, AnUnreadableDocumentReadsAsNoObservation) {
    CommandHome h;
    const CLIPathLog log(h.paths, h.home);
    writeFile(h.paths.state() / "cli-path.json", "{not json");
    EXPECT_EQ(log.observation(), CLIPathLog::Observation{});
    // The helper's next observation replaces the corrupt document.
    EXPECT_NO_THROW(log.observe(std::string(h.tmp / "empty")));
    EXPECT_EQ(log.observation(), (CLIPathLog::Observation{std::nullopt, ShellProfiles::fingerprint(h.home)}));

    writeFile(h.paths.state() / "cli-path.json", R"({"found": "/x/zumbrel", "shells": null, "other": 1})");
    EXPECT_EQ(log.observation(), (CLIPathLog::Observation{fs::path("/x/zumbrel"), std::nullopt}));
}

}  // namespace
}  // namespace zumbrel
