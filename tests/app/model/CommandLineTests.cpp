#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"

namespace zumbrel::testing {
namespace {

using Kind = CLILink::Status::Kind;

// A login shell that answers only when the test tells it, and counts how many were started.
class FakeShells : public std::enable_shared_from_this<FakeShells> {
public:
    CommandLineLinkModel::ResolveCLICommand resolver() {
        return [self = shared_from_this()](const CLILink&, std::stop_token stop) { return self->ask(stop); };
    }

    int started() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(answers_.size());
    }
    bool stopped(int shell) {
        std::lock_guard lock(mutex_);
        return stopped_.at(static_cast<std::size_t>(shell));
    }
    void tell(int shell, std::string text) {
        std::lock_guard lock(mutex_);
        answers_.at(static_cast<std::size_t>(shell)) = std::move(text);
        changed_.notify_all();
    }

private:
    std::string ask(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        const std::size_t shell = answers_.size();
        answers_.emplace_back();
        stopped_.push_back(false);
        changed_.wait(lock, stop, [&] { return answers_[shell].has_value(); });
        if (!answers_[shell]) {
            stopped_[shell] = true;
            return std::string("(stopped)");
        }
        return *answers_[shell];
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<std::optional<std::string>> answers_;
    std::vector<bool> stopped_;
};

class CommandLineTest : public ModelFixture {
protected:
    fs::path bundled = dir / "Zumbrel.app/Contents/Helpers/zumbrel";
    fs::path link = dir / "user/.local/bin/zumbrel";
    std::shared_ptr<FakeShells> shells = std::make_shared<FakeShells>();
    std::vector<std::string> copied;

    void SetUp() override {
        ModelFixture::SetUp();
        fs::create_directories(bundled.parent_path());
        std::ofstream(bundled) << "#!/bin/sh\n";
        fs::permissions(bundled, fs::perms::owner_all, fs::perm_options::add);
    }

    std::unique_ptr<AppModel> cliModel() {
        AppModel::Ports ports;
        ports.bundledCLI = bundled.string();
        ports.launching.writePasteboard = [this](const std::string& text) { copied.push_back(text); };
        auto made = model(std::move(ports));
        made->commandLine().setResolveCLICommand(shells->resolver());
        return made;
    }

    void linkIt() {
        fs::create_directories(link.parent_path());
        fs::create_symlink(bundled, link);
    }

    // Waits until `count` shells have been asked; gives whether they were.
    bool shellsStarted(int count) {
        return spinUntil([&] { return shells->started() >= count; });
    }
    // Runs the event loop until `model` has the answer of the latest refresh.
    static bool resolved(AppModel& model) {
        return spinUntil([&] { return model.commandLine().cliResolved(); });
    }
    // Shell number `shell` answers `text`; gives whether the model then holds the answer.
    bool answers(AppModel& model, int shell, const std::string& text) {
        if (!shellsStarted(shell + 1)) return false;
        shells->tell(shell, text);
        return resolved(model);
    }
    // Lets the jobs already started (fingerprints, answered shells) post back.
    static void settle() { spinFor(std::chrono::milliseconds(60)); }
};

// The link's state, the answer and what the model makes of them, before and after the answer.
TEST_F(CommandLineTest, StateFollowsTheLinkAndTheAnswer) {
    struct Case {
        const char* name;
        bool linked;
        bool answerIsName;  // the shell answers "zumbrel", else the full path
        Kind status;
        bool needsPath;
        bool works;
    };
    const Case cases[] = {
        {"absent", false, false, Kind::absent, false, false},
        {"linked and on PATH", true, true, Kind::linked, false, true},
        {"linked, folder not on PATH", true, false, Kind::linked, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shells = std::make_shared<FakeShells>();
        fs::remove(link);
        if (c.linked) linkIt();
        auto model = cliModel();
        EXPECT_EQ(model->commandLine().cliCommand(), bundled.string());

        model->commandLine().refreshCLICommand();
        EXPECT_EQ(model->commandLine().cliStatus().kind, c.status);
        EXPECT_FALSE(model->commandLine().cliResolved());
        ASSERT_TRUE(shellsStarted(1));
        // While the shell has not answered, neither holds.
        spinFor(std::chrono::milliseconds(30));
        EXPECT_FALSE(model->commandLine().cliResolved());
        EXPECT_FALSE(model->commandLine().cliNeedsPath());
        EXPECT_FALSE(model->commandLine().cliWorks());

        shells->tell(0, c.answerIsName ? "zumbrel" : bundled.string());
        ASSERT_TRUE(resolved(*model));
        EXPECT_EQ(model->commandLine().cliCommand(), c.answerIsName ? std::string("zumbrel") : bundled.string());
        EXPECT_EQ(model->commandLine().cliNeedsPath(), c.needsPath);
        EXPECT_EQ(model->commandLine().cliWorks(), c.works);
        settle();
    }
}

// Start-up files changed since the last refresh: the next opening asks a shell again and forgets
// the old name before the answer; nothing changed: no shell is started.
TEST_F(CommandLineTest, OpeningAsksAgainOnlyWhenStartUpFilesOrTheLinkChanged) {
    linkIt();
    auto model = cliModel();
    model->commandLine().refreshCLICommand();
    ASSERT_TRUE(answers(*model, 0, "zumbrel"));
    settle();

    model->commandLine().refreshCLICommandIfStale();
    // Its check of the start-up files ends before they change (no shell waits now).
    ASSERT_TRUE(jobPool().waitForDone(10000));
    settle();
    EXPECT_EQ(shells->started(), 1);
    EXPECT_TRUE(model->commandLine().cliWorks());

    std::ofstream(dir / "user/.zshrc") << "export PATH=\"$HOME/bin:$PATH\"\n";
    model->commandLine().refreshCLICommandIfStale();
    ASSERT_TRUE(shellsStarted(2));
    EXPECT_FALSE(model->commandLine().cliResolved());
    // The fingerprint arrives before the answer and resets the name.
    ASSERT_TRUE(spinUntil([&] { return model->commandLine().cliCommand() == bundled.string(); }));
    ASSERT_TRUE(answers(*model, 1, "zumbrel"));
    EXPECT_TRUE(model->commandLine().cliWorks());
    settle();

    // The link removed behind the app's back: refreshed at once, without waiting for a file read.
    fs::remove(link);
    model->commandLine().refreshCLICommandIfStale();
    EXPECT_EQ(model->commandLine().cliStatus().kind, Kind::absent);
    EXPECT_FALSE(model->commandLine().cliResolved());
    EXPECT_EQ(model->commandLine().cliCommand(), bundled.string());
    ASSERT_TRUE(answers(*model, 2, bundled.string()));
    settle();
}

// A second refresh right after the first: the first shell is asked to stop and its answer, even a
// late one, is dropped; `cliResolved` waits for the second.
TEST_F(CommandLineTest, OnlyTheNewestRefreshIsApplied) {
    linkIt();
    auto model = cliModel();
    model->commandLine().refreshCLICommand();
    ASSERT_TRUE(shellsStarted(1));
    model->commandLine().refreshCLICommand();
    ASSERT_TRUE(shellsStarted(2));
    ASSERT_TRUE(spinUntil([&] { return shells->stopped(0); }));

    settle();
    EXPECT_FALSE(model->commandLine().cliResolved());
    EXPECT_EQ(model->commandLine().cliCommand(), bundled.string());

    ASSERT_TRUE(answers(*model, 1, "zumbrel"));
    EXPECT_EQ(model->commandLine().cliCommand(), "zumbrel");
    settle();
}

// A refresh whose answer comes only after its model is gone: the shell is stopped, nothing runs
// on the dead model.
TEST_F(CommandLineTest, AModelGoneMidRefreshStopsItsShell) {
    linkIt();
    auto model = cliModel();
    model->commandLine().refreshCLICommand();
    ASSERT_TRUE(shellsStarted(1));
    model.reset();
    ASSERT_TRUE(spinUntil([&] { return shells->stopped(0); }));
    settle();
}

// Install and remove give their sentences back instead of showing them, keep the note of a
// replaced file, and re-read the link whatever happened.
TEST_F(CommandLineTest, InstallAndRemoveReportToTheCallerAndRefresh) {
    auto model = cliModel();
    int toasts = 0;
    QObject::connect(&model->toast(), &Toast::textChanged, [&] { ++toasts; });

    // A folder where the link goes: refused, the status says so.
    fs::create_directories(link);
    const auto refused = model->commandLine().installCLI(false);
    ASSERT_TRUE(refused.error);
    EXPECT_FALSE(refused.error->empty());
    EXPECT_FALSE(refused.note);
    EXPECT_EQ(model->commandLine().cliStatus().kind, Kind::folder);
    ASSERT_TRUE(shellsStarted(1));
    fs::remove(link);

    // Someone else's file: refused unless replacing, and then kept aside with a note that says where.
    std::ofstream(link) << "theirs\n";
    const auto foreign = model->commandLine().installCLI(false);
    EXPECT_TRUE(foreign.error);
    EXPECT_EQ(model->commandLine().cliStatus().kind, Kind::foreign);
    const auto replaced = model->commandLine().installCLI(true);
    EXPECT_FALSE(replaced.error);
    ASSERT_TRUE(replaced.note);
    EXPECT_NE(replaced.note->find(link.string()), std::string::npos);
    EXPECT_NE(replaced.note->find(".before-zumbrel"), std::string::npos);
    EXPECT_EQ(model->commandLine().cliStatus().kind, Kind::linked);
    ASSERT_TRUE(shellsStarted(3));

    // Our own link again: nothing to note.
    EXPECT_EQ(model->commandLine().installCLI(false), CommandLineLinkModel::CLIInstall{});

    EXPECT_EQ(model->commandLine().removeCLI(), std::nullopt);
    EXPECT_EQ(model->commandLine().cliStatus().kind, Kind::absent);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    ASSERT_TRUE(shellsStarted(5));

    EXPECT_EQ(toasts, 0);
    settle();
}

// The first-run command names the helper as the model knows it, with the home prefix for a home
// that is not the default one; a home no terminal can take copies nothing.
TEST_F(CommandLineTest, FirstRunCommandCopiesWhatATerminalCanRun) {
    struct Case {
        const char* name;
        fs::path home;
        std::optional<std::string> copied;  // none: nothing copied, the unsafe-home toast
    };
    const fs::path user = dir / "user";
    const fs::path spaced = dir / "my home";
    const Case cases[] = {
        {"default home", user / ".zumbrel", bundled.string() + " profile add claude --name Work"},
        {"other home", spaced, "ZUMBREL_HOME='" + spaced.string() + "' " + bundled.string() +
                                   " profile add claude --name Work"},
        {"unsafe home", dir / "back\\slash", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paths = ZumbrelPaths{c.home, paths.user()};
        paths.prepare();
        copied.clear();
        auto model = cliModel();
        model->launching().copyFirstRunCommand();
        if (c.copied) {
            ASSERT_EQ(copied.size(), 1u);
            EXPECT_EQ(copied[0], *c.copied);
            EXPECT_EQ(model->toast().text(), "Copied. Paste it in a terminal.");
        } else {
            EXPECT_TRUE(copied.empty());
            EXPECT_EQ(model->toast().text(),
                      "Zumbrel's home folder name can't be pasted into a terminal safely, so nothing was "
                      "opened or copied.");
        }
    }

    // Once a terminal knows the helper by name, the command says "zumbrel".
    paths = ZumbrelPaths{user / ".zumbrel", paths.user()};
    linkIt();
    auto model = cliModel();
    model->commandLine().refreshCLICommand();
    ASSERT_TRUE(answers(*model, 0, "zumbrel"));
    copied.clear();
    model->launching().copyFirstRunCommand();
    EXPECT_EQ(copied, std::vector<std::string>{"zumbrel profile add claude --name Work"});
    settle();
}

// The model's own way of asking, with a real login shell: bash, whose .profile puts
// ~/.local/bin on PATH in a way no reading of the file can see, so only the shell can tell.
TEST_F(CommandLineTest, ARealLoginShellFindsTheLinkedHelper) {
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no /bin/bash";
    paths = ZumbrelPaths{dir / "home", RealUser{dir / "user", "/bin/bash", "tester"}};
    paths.prepare();
    std::ofstream(dir / "user/.profile") << "bin=\"$HOME/.local/bin\"\nPATH=\"$bin:$PATH\"\nexport PATH\n";
    linkIt();

    AppModel::Ports ports;
    ports.bundledCLI = bundled.string();
    auto model = ModelFixture::model(std::move(ports));
    model->commandLine().refreshCLICommand();
    ASSERT_TRUE(resolved(*model));
    EXPECT_EQ(model->commandLine().cliCommand(), "zumbrel");
    EXPECT_TRUE(model->commandLine().cliWorks());

    // Without the link the shell is not even asked, and the full path stands.
    fs::remove(link);
    model->commandLine().refreshCLICommand();
    ASSERT_TRUE(resolved(*model));
    EXPECT_EQ(model->commandLine().cliCommand(), bundled.string());
    settle();
}

}  // namespace
}  // namespace zumbrel::testing
