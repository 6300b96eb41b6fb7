/*
 * Drives the command-line page against a real folder tree in the fixture's directory: real links
 * and files, with only the login shell and the clipboard replaced. A test arranges what is at the
 * link's path and sets `answer`, then makes the model with cliModel() and the page with shown(),
 * in that order, because the model copies the answer when it is made. It then clicks the page's
 * buttons and checks both the widgets and the file system. Requests set on the model are the other
 * way in: they carry a reason to the page's error line and make it look at the link again.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/Callout.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/settings/CommandLinePane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"

namespace zumbrel::testing {
namespace {

// The texts a callout shows, title first.
std::vector<std::string> texts(const QWidget* callout) {
    std::vector<std::string> shown;
    // Finds labels at any depth, in the order they were added, so "title first" holds as long as
    // the callout adds its title first.
    for (const QLabel* label : callout->findChildren<QLabel*>()) shown.push_back(label->text().toStdString());
    return shown;
}

// A widget that was never made counts as not shown. isVisibleTo() asks whether it would be visible
// with the pane, whatever the state of the window around it.
bool shows(const QWidget* view, const QWidget& pane) { return view != nullptr && view->isVisibleTo(&pane); }

class CommandLinePaneTest : public ModelFixture {
public:
    using ModelFixture::dir;
    // The initializers here may use `dir` because the base class is constructed before them.
    fs::path bundled = dir / "Zumbrel.app/Contents/Helpers/zumbrel";
    fs::path link = dir / "user/.local/bin/zumbrel";
    // Every text written to the clipboard, in order.
    std::vector<std::string> copied;
    // What the login shell answers for the command's name; none: it never answers.
    std::optional<std::string> answer = "zumbrel";

    void SetUp() override {
        ModelFixture::SetUp();
        // The bundled command is a real executable file, so links to it resolve. Of the link only
        // the folder is made, which leaves the state "absent" as the starting point.
        fs::create_directories(bundled.parent_path());
        std::ofstream(bundled) << "#!/bin/sh\n";
        fs::permissions(bundled, fs::perms::owner_all, fs::perm_options::add);
        fs::create_directories(link.parent_path());
    }

    std::unique_ptr<AppModel> cliModel() {
        AppModel::Ports ports;
        ports.bundledCLI = bundled.string();
        // Holds `this`, so the model must not outlive the test object.
        ports.launching.writePasteboard = [this](const std::string& text) { copied.push_back(text); };
        auto made = model(std::move(ports));
        // Stands in for asking the real login shell. The answer is copied now: a later change to
        // the field doesn't reach a model already made, and the function doesn't read the field
        // while a test changes it.
        made->commandLine().setResolveCLICommand([answer = answer](const CLILink&, std::stop_token stop) {
            if (answer) return *answer;
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            // Nothing ever notifies and the condition is never true, so only a stop request ends
            // the wait. A wait without the stop token would never return and would hold up whoever
            // waits for this call to end.
            never.wait(lock, stop, [] { return false; });
            return std::string("(stopped)");
        });
        return made;
    }

    // The pane on screen, once the login shell has answered (when it answers).
    std::unique_ptr<CommandLinePane> shown(AppModel& model) {
        auto pane = std::make_unique<CommandLinePane>(model.commandLine(), model.launching(), model.requests());
        pane->resize(620, 600);
        pane->show();
        // Without an answer the wait could only time out, so it is skipped. EXPECT and not ASSERT,
        // because ASSERT needs a function that returns void.
        if (answer) {
            EXPECT_TRUE(spinUntil([&] { return model.commandLine().cliResolved(); }));
        }
        return pane;
    }

    // Fails with an exception if something is already at the link's path. The target doesn't have
    // to exist, which the tests use for dangling links.
    void linkTo(const fs::path& target) { fs::create_symlink(target, link); }
};

TEST_F(CommandLinePaneTest, ShowsEachLinkState) {
    const std::string notLinked = "Not linked. Copied commands use the full path inside Zumbrel.app.";
    const std::string linkedLine = "~/.local/bin/zumbrel → Zumbrel.app";
    // One state of the link with what the page must show for it. `linked` stands for both the
    // badge and the Remove button, which appear together.
    struct Case {
        const char* name;
        std::function<void(CommandLinePaneTest&)> arrange;
        std::optional<std::string> answer;
        std::string second;
        bool install, linked, plainBlock, pathCallout;
        std::vector<std::string> notice;  // title, detail; empty: no notice
        bool replace;
    };
    // Install is offered when nothing is there or when the link leads to another Zumbrel.app, even
    // a missing one. A file or a foreign link needs Replace, and a folder gets a notice with
    // neither button. In the foreign link's target the escape character is shown as "?". For a
    // linked command the answer "zumbrel" gives the plain command, a full path gives the PATH
    // callout, and no answer yet looks the same as "zumbrel".
    const std::vector<Case> cases = {
        {"absent", [](auto&) {}, "zumbrel", notLinked, true, false, false, false, {}, false},
        {"stale", [](auto& t) { t.linkTo(t.dir / "Old/Zumbrel.app/Contents/Helpers/zumbrel"); }, "zumbrel",
         notLinked, true, false, false, false, {}, false},
        {"a file", [](auto& t) { std::ofstream(t.link) << "mine\n"; }, "zumbrel", notLinked, false, false, false,
         false,
         {"Something else is at ~/.local/bin/zumbrel", "It's a file. Zumbrel won't touch it unless you say so."},
         true},
        {"a link into the home, its target cleaned",
         [](auto& t) { t.linkTo(t.dir / "user/bin/other\x1b[31mzumbrel"); }, "zumbrel", notLinked, false, false,
         false, false,
         {"Something else is at ~/.local/bin/zumbrel",
          "It points at ~/bin/other?[31mzumbrel. Zumbrel won't touch it unless you say so."},
         true},
        {"a folder", [](auto& t) { fs::create_directories(t.link); }, "zumbrel", notLinked, false, false, false, false,
         {"A folder is at ~/.local/bin/zumbrel",
          "Zumbrel never replaces or removes a folder. Move or rename it, then Install."},
         false},
        {"linked, found on PATH", [](auto& t) { t.linkTo(t.bundled); }, "zumbrel", linkedLine, false, true, true,
         false, {}, false},
        {"linked, the shell not answered yet", [](auto& t) { t.linkTo(t.bundled); }, std::nullopt, linkedLine, false,
         true, true, false, {}, false},
        {"linked, not on PATH", [](auto& t) { t.linkTo(t.bundled); }, "/opt/Zumbrel.app/Contents/Helpers/zumbrel",
         linkedLine, false, true, false, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        // Clears whatever the last case left, a folder included. A symlink is removed itself and
        // not followed, so the bundled command survives.
        fs::remove_all(link);
        c.arrange(*this);
        // Must come before cliModel(), which copies it.
        answer = c.answer;
        auto model = cliModel();
        auto pane = shown(*model);
        EXPECT_EQ(pane->secondLine()->text().toStdString(), c.second);
        EXPECT_EQ(shows(pane->installButton(), *pane), c.install);
        EXPECT_EQ(shows(pane->linkedBadge(), *pane), c.linked);
        EXPECT_EQ(shows(pane->removeButton(), *pane), c.linked);
        EXPECT_EQ(shows(pane->plainCommandBlock(), *pane), c.plainBlock);
        EXPECT_EQ(shows(pane->pathCallout(), *pane), c.pathCallout);
        EXPECT_EQ(shows(pane->noticeCallout(), *pane), !c.notice.empty());
        // A missing callout has already failed the line above; the check keeps it from being
        // followed as a null pointer.
        if (!c.notice.empty() && pane->noticeCallout() != nullptr) {
            EXPECT_EQ(texts(pane->noticeCallout()), c.notice);
        }
        EXPECT_EQ(shows(pane->replaceButton(), *pane), c.replace);
        EXPECT_FALSE(pane->errorLine()->isVisibleTo(pane.get()));
    }
}

TEST_F(CommandLinePaneTest, InstallOverAnotherCopysLinkAsksNothing) {
    // The old copy doesn't exist here, so this link dangles.
    linkTo(dir / "Old/Zumbrel.app/Contents/Helpers/zumbrel");
    auto model = cliModel();
    auto pane = shown(*model);
    pane->installButton()->click();
    EXPECT_EQ(pane->replaceConfirmation(), nullptr);
    // Compares the path stored in the link, so a link that reached the same file by another path
    // would fail.
    EXPECT_EQ(fs::read_symlink(link), bundled);
    EXPECT_EQ(model->commandLine().cliStatus().kind, CLILink::Status::Kind::linked);
    EXPECT_TRUE(shows(pane->removeButton(), *pane));
    EXPECT_FALSE(pane->errorLine()->isVisibleTo(pane.get()));
    // The note line tells where a replaced item went. Nothing was set aside here, so it stays
    // hidden.
    EXPECT_FALSE(pane->noteLine()->isVisibleTo(pane.get()));
}

TEST_F(CommandLinePaneTest, ReplaceAsksFirstAndKeepsWhatWasThere) {
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(::testing::Message() << (confirm ? "replace" : "cancel"));
        // Clears the whole folder and not just the link: the file set aside in the first round
        // would otherwise fail the second round's check that none exists.
        fs::remove_all(link.parent_path());
        fs::create_directories(link.parent_path());
        std::ofstream(link) << "mine\n";
        auto model = cliModel();
        auto pane = shown(*model);
        // An earlier line, which cancelling leaves alone.
        model->requests().setCommandLineRequest(WindowRequests::CommandLineRequest{.reason = "Install left it alone."});

        pane->replaceButton()->click();
        // The click has returned while the question is still open, so the test can read the dialog
        // and answer it itself.
        QMessageBox* dialog = pane->replaceConfirmation();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->text(), "Replace ~/.local/bin/zumbrel?");
        EXPECT_EQ(dialog->informativeText(),
                  "It will point at the zumbrel inside this Zumbrel.app. What it points at now isn't deleted.");
        QAbstractButton* choice = nullptr;
        // Picks the button with the accept role to confirm, or one with another role to cancel.
        // Going by role keeps the test independent of the button texts.
        for (QAbstractButton* button : dialog->buttons())
            if ((dialog->buttonRole(button) == QMessageBox::AcceptRole) == confirm) choice = button;
        ASSERT_NE(choice, nullptr);
        choice->click();
        EXPECT_EQ(pane->replaceConfirmation(), nullptr);

        // The old item stays in the same folder under a longer name: bin/zumbrel becomes
        // bin/zumbrel.before-zumbrel.
        const fs::path kept = link.parent_path() / "zumbrel.before-zumbrel";
        if (confirm) {
            EXPECT_EQ(fs::read_symlink(link), bundled);
            // The user's file was moved, not copied into a link or dropped; the note below gives
            // both paths in full, without a tilde.
            EXPECT_TRUE(fs::is_regular_file(kept));
            EXPECT_FALSE(pane->errorLine()->isVisibleTo(pane.get()));
            ASSERT_TRUE(pane->noteLine()->isVisibleTo(pane.get()));
            EXPECT_EQ(pane->noteLine()->text().toStdString(), "What was at " + link.string() +
                                                                  " wasn't deleted: it's now at " + kept.string() +
                                                                  ".");
            EXPECT_EQ(pane->noticeCallout(), nullptr);
        } else {
            // symlink_status() doesn't follow links. Plain is_regular_file(link) would also be
            // true for a link to the bundled command and so miss a replacement.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
            EXPECT_FALSE(fs::exists(kept));
            // Cancelling isn't a result, so the earlier reason stays, and Replace can be pressed
            // again.
            EXPECT_EQ(pane->errorLine()->text(), "Install left it alone.");
            EXPECT_TRUE(pane->errorLine()->isVisibleTo(pane.get()));
            EXPECT_TRUE(shows(pane->replaceButton(), *pane));
        }
    }
}

TEST_F(CommandLinePaneTest, EachResultReplacesTheErrorLine) {
    // ~/.local/bin is a file: the link can't be made there.
    fs::remove_all(link.parent_path());
    // With a plain file where the folder should be, Install fails for real and no error has to be
    // faked.
    std::ofstream(link.parent_path()) << "not a folder\n";
    auto model = cliModel();
    auto pane = shown(*model);
    // The page is already showing, so it takes the request at once and puts the reason on the
    // error line.
    model->requests().setCommandLineRequest(WindowRequests::CommandLineRequest{.reason = "Earlier."});
    ASSERT_EQ(pane->errorLine()->text(), "Earlier.");

    pane->installButton()->click();
    EXPECT_TRUE(pane->errorLine()->isVisibleTo(pane.get()));
    // The text of the failure isn't pinned, only that it is new and not empty.
    EXPECT_NE(pane->errorLine()->text(), "Earlier.");
    EXPECT_FALSE(pane->errorLine()->text().isEmpty());

    // The file is gone but no folder takes its place, so the Install that follows has to make
    // ~/.local/bin itself.
    fs::remove(link.parent_path());
    pane->installButton()->click();
    EXPECT_FALSE(pane->errorLine()->isVisibleTo(pane.get()));
    EXPECT_EQ(model->commandLine().cliStatus().kind, CLILink::Status::Kind::linked);

    pane->removeButton()->click();
    EXPECT_FALSE(pane->errorLine()->isVisibleTo(pane.get()));
    // exists(link) alone would follow the link, and a dangling one would look removed. The link's
    // own status tells the two apart.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(shows(pane->installButton(), *pane));
}

TEST_F(CommandLinePaneTest, ServesRequestsAtShowingAndWhileShown) {
    auto model = cliModel();
    // Pending before the page shows: consumed when it does.
    model->requests().setCommandLineRequest(WindowRequests::CommandLineRequest{.reason = "Install failed."});
    // Building the page must not use up the request; the checks on both sides of show() pin the
    // moment to showing.
    CommandLinePane pane(model->commandLine(), model->launching(), model->requests());
    EXPECT_TRUE(model->requests().commandLineRequest().has_value());
    pane.show();
    EXPECT_FALSE(model->requests().commandLineRequest().has_value());
    EXPECT_EQ(pane.errorLine()->text(), "Install failed.");

    // While shown: consumed at once, the link looked at again, the reason shown.
    linkTo(bundled);
    // The link was made behind the model's back, so its status is still the old one. This makes
    // sure that the change seen below comes from the request.
    ASSERT_EQ(model->commandLine().cliStatus().kind, CLILink::Status::Kind::absent);
    model->requests().setCommandLineRequest(
        WindowRequests::CommandLineRequest{.reason = "Something else is at ~/.local/bin/zumbrel, "
                                                     "so Install left it alone."});
    EXPECT_FALSE(model->requests().commandLineRequest().has_value());
    EXPECT_EQ(model->commandLine().cliStatus().kind, CLILink::Status::Kind::linked);
    EXPECT_EQ(pane.errorLine()->text().toStdString(),
              "Something else is at ~/.local/bin/zumbrel, so Install left it alone.");

    // Without a reason the line stays.
    fs::remove(link);
    // Even without a reason the request is consumed and the link looked at again: the status goes
    // from linked to absent.
    model->requests().setCommandLineRequest(WindowRequests::CommandLineRequest{});
    EXPECT_FALSE(model->requests().commandLineRequest().has_value());
    EXPECT_EQ(model->commandLine().cliStatus().kind, CLILink::Status::Kind::absent);
    EXPECT_TRUE(pane.errorLine()->isVisibleTo(&pane));
}

TEST_F(CommandLinePaneTest, CopyLineNamesTheLoginShellsStartupFile) {
    struct Case {
        const char* shell;
        bool bashProfile;
        const char* file;
    };
    // zsh gets ~/.zprofile. bash gets ~/.bash_profile only if that file exists, otherwise
    // ~/.profile. Another shell gets ~/.profile even with a ~/.bash_profile there, which the dash
    // case shows.
    const Case cases[] = {
        {"/bin/zsh", false, "~/.zprofile"},
        {"/usr/bin/bash", true, "~/.bash_profile"},
        {"/bin/bash", false, "~/.profile"},
        {"/bin/dash", true, "~/.profile"},
    };
    // Any answer but the plain name means that the link isn't on PATH, and that brings up the
    // callout with the copy button.
    answer = "/opt/Zumbrel.app/Contents/Helpers/zumbrel";
    linkTo(bundled);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shell << (c.bashProfile ? " with" : " without") << " ~/.bash_profile");
        // The login shell comes from the user in `paths`, so it is replaced before cliModel()
        // builds a model from it.
        paths = ZumbrelPaths(dir / "home", RealUser{dir / "user", c.shell, "tester"});
        // Removes the last round's file; when there is none, remove() just returns false.
        fs::remove(dir / "user/.bash_profile");
        if (c.bashProfile) std::ofstream(dir / "user/.bash_profile") << "\n";
        copied.clear();
        auto model = cliModel();
        auto pane = shown(*model);
        ASSERT_TRUE(shows(pane->copyLineButton(), *pane));
        pane->copyLineButton()->click();
        // Exactly one copy, with $HOME and $PATH left as they are for the user's shell to expand.
        // The startup file is named only in the toast, not in the copied line.
        EXPECT_EQ(copied, std::vector<std::string>{R"(export PATH="$HOME/.local/bin:$PATH")"});
        EXPECT_EQ(model->toast().text(), "Copied. Add it to " + std::string(c.file) + ", then open a new terminal.");
    }
}

}  // namespace
}  // namespace zumbrel::testing
