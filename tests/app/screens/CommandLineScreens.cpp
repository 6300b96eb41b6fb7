// The Command Line page in each state of its link, with an error line, with the note a replace
// leaves, and its replace confirmation.

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/kit/Environment.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/model/AppModel.hpp"
#include "app/screens/Screens.hpp"
#include "app/settings/CommandLinePane.hpp"
#include "app/support/SampleHome.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;

constexpr int paneWidth = 660;

// Runs the event loop until `done` holds, for at most two seconds.
void settle(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The page over a sample home whose link path `arrange` fills, the helper in the usual bundle; a new
// terminal finds the command as `command` says.
std::unique_ptr<CommandLinePane> page(const std::function<void(const fs::path& link, const fs::path& bundled)>& arrange,
                                      const std::string& command = "zumbrel") {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome({}, now, {}, "/Applications/Zumbrel.app/Contents/Helpers/zumbrel");
    AppModel& model = home->model();
    const fs::path link = model.realUser().home / ".local/bin/zumbrel";
    fs::create_directories(link.parent_path());
    arrange(link, model.commandLine().bundledCLIPath());
    model.commandLine().setResolveCLICommand([command](const CLILink&, std::stop_token) { return command; });
    model.commandLine().refreshCLICommand();
    settle([&] { return model.commandLine().cliResolved(); });
    auto pane = std::make_unique<CommandLinePane>(model.commandLine(), model.launching(), model.requests());
    pane->setFixedWidth(paneWidth);
    home->setParent(pane.get());
    return pane;
}

void nothing(const fs::path&, const fs::path&) {}
void linked(const fs::path& link, const fs::path& bundled) { fs::create_symlink(bundled, link); }
void aFile(const fs::path& link, const fs::path&) { std::ofstream(link) << "#!/bin/sh\n"; }

const screens::Registration absent("command-line-absent", [](ColorScheme) { return page(nothing); });

const screens::Registration stale("command-line-stale", [](ColorScheme) {
    return page([](const fs::path& link, const fs::path&) {
        fs::create_symlink("/opt/Zumbrel-old/Zumbrel.app/Contents/Helpers/zumbrel", link);
    });
});

const screens::Registration foreignFile("command-line-foreign-file", [](ColorScheme) { return page(aFile); });

const screens::Registration foreignLink("command-line-foreign-link", [](ColorScheme) {
    return page([](const fs::path& link, const fs::path&) {
        fs::create_symlink(link.parent_path().parent_path().parent_path() / "tools/zumbrel-dev", link);
    });
});

const screens::Registration folder("command-line-folder", [](ColorScheme) {
    return page([](const fs::path& link, const fs::path&) { fs::create_directories(link); });
});

const screens::Registration onPath("command-line-linked", [](ColorScheme) { return page(linked); });

// Showing the page asks the login shell again, and the PATH callout waits for its answer: this
// page is drawn once the answer is in, and shown as that drawing.
const screens::Registration needsPath("command-line-linked-not-on-path", [](ColorScheme scheme) {
    auto pane = page(linked, "/Applications/Zumbrel.app/Contents/Helpers/zumbrel");
    environment::setColorScheme(pane.get(), scheme);
    environment::setRenderingForScreenshot(pane.get(), true);
    pane->resize(paneWidth, pane->heightForWidth(paneWidth) > 0 ? pane->heightForWidth(paneWidth)
                                                                 : pane->sizeHint().height());
    pane->show();
    AppModel& model = *pane->findChild<AppModel*>();
    settle([&] { return model.commandLine().cliResolved(); });
    auto drawing = std::make_unique<QLabel>();
    drawing->setPixmap(pane->grab());
    return std::unique_ptr<QWidget>(std::move(drawing));
});

const screens::Registration errorLine("command-line-error", [](ColorScheme) {
    // ~/.local/bin is a file, so Install can't make the link there.
    auto pane = page([](const fs::path& link, const fs::path&) {
        fs::remove(link.parent_path());
        std::ofstream(link.parent_path()) << "\n";
    });
    pane->installButton()->click();
    return pane;
});

// The page's replace confirmation, answered or not.
QMessageBox* confirmation(CommandLinePane& pane) {
    pane.replaceButton()->click();
    return pane.replaceConfirmation();
}

const screens::Registration replaced("command-line-replace-note", [](ColorScheme) {
    auto pane = page(aFile);
    QMessageBox* dialog = confirmation(*pane);
    for (QAbstractButton* button : dialog->buttons())
        if (dialog->buttonRole(button) == QMessageBox::AcceptRole) button->click();
    settle([] { return false; });
    return pane;
});

const screens::Registration confirm("command-line-replace-confirmation", [](ColorScheme) {
    auto pane = page(aFile);
    QMessageBox* dialog = confirmation(*pane);
    // The dialog, drawn as a plain view, is the picture; the page stays alive (hidden) inside it.
    dialog->setParent(nullptr, Qt::Widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    std::unique_ptr<QWidget> shown(dialog);
    CommandLinePane* page = pane.release();
    page->setParent(shown.get());
    page->hide();
    return shown;
});

}  // namespace
}  // namespace zumbrel
