// The popover's footer in each state it can be drawn in still, and the first-run command block.

#include <chrono>
#include <fstream>
#include <functional>

#include "app/model/AppModel.hpp"
#include "app/popover/CommandBlock.hpp"
#include "app/popover/PopoverFooter.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"

namespace zumbrel {
namespace {

using testing::SampleAccount;

// The footer over a sample home with `accounts`, after `setUp` has put the model in its state.
std::unique_ptr<QWidget> footer(const std::vector<SampleAccount>& accounts,
                                const std::function<void(AppModel&)>& setUp) {
    // Chrono won't convert to a coarser resolution on its own, so the reading is cast to the one
    // Time uses.
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    // Nothing owns the home until it gets the view as its parent below. Qt then deletes it in the
    // view's base destructor, after the footer's own members, so the model outlasts the footer
    // that refers to it.
    auto* home = new testing::SampleHome(accounts, now);
    AppModel& model = home->model();
    // Asking for a report does nothing here. The handler goes in before `setUp`, so each state is
    // built with it in place.
    model.requests().setOpenReport([](const std::string&) {});
    setUp(model);
    auto view = std::make_unique<PopoverFooter>(model);
    view->setFixedWidth(PopoverView::panelWidth - 20);
    home->setParent(view.get());
    return view;
}

// Initialised before the registrations below, as objects in one file are built in order, so their
// lambdas can use it without a capture.
const std::vector<SampleAccount> oneAccount = {{Provider::claude, "work", 0.32, 0.58, "max_5x"}};

const screens::Registration nothing("footer-nothing", [](ColorScheme) {
    return footer({}, [](AppModel&) {});
});

const screens::Registration updated("footer-updated", [](ColorScheme) {
    return footer(oneAccount, [](AppModel&) {});
});

// The toast is raised on the model before the footer is built, so the footer has to pick it up
// when it is made.
const screens::Registration toast("footer-toast", [](ColorScheme) {
    return footer(oneAccount, [](AppModel& model) { model.launching().copyFirstRunCommand(); });
});

const screens::Registration failedToast("footer-toast-report", [](ColorScheme) {
    return footer(oneAccount, [](AppModel& model) {
        // A launch into a folder that has gone copies the command instead, and offers the report.
        model.launching().launch(model.config().profiles.front(), "/home/sample/code/old-site");
    });
});

// The sentence is much longer than one line of the panel, so it shows how the footer lays out a
// message that doesn't fit.
const screens::Registration longToast("footer-long-toast", [](ColorScheme) {
    return footer(oneAccount, [](AppModel& model) {
        model.launching().copy(
            "",
            "Zumbrel's home folder name can't be pasted into a terminal safely, so nothing was opened or "
            "copied.");
    });
});

const screens::Registration unreadable("footer-config-unreadable", [](ColorScheme) {
    return footer(oneAccount, [](AppModel& model) {
        // The unnamed stream closes at the end of this statement, so the broken text is on disk
        // before the reload reads it. The object is never closed, so it can't parse.
        std::ofstream(model.paths().config(), std::ios::trunc) << "{ not json";
        model.reloadConfig();
    });
});

const screens::Registration usageUnreadable("footer-usage-data-unreadable", [](ColorScheme) {
    return footer(oneAccount, [](AppModel& model) {
        // An array cut off after its comma, written and closed before the reload. This one is
        // state, not settings, so it takes reloadState.
        std::ofstream(model.paths().stateFile("snapshots.json"), std::ios::trunc) << "[1,";
        model.reloadState();
    });
});

const screens::Registration couldntSave("footer-couldnt-save", [](ColorScheme) {
    return footer(oneAccount, [](AppModel& model) {
        // The message is set directly; no write is tried and no disk has to be full.
        model.setActionError("Couldn't write config.json: No space left on device");
    });
});

const screens::Registration refreshing("footer-refreshing", [](ColorScheme) {
    return footer(oneAccount, [](AppModel& model) {
        // No event that ends the check follows, so the account stays mid-refresh. front() needs
        // the one account the home was given.
        model.apply({PollService::Event::Started{model.config().profiles.front().id}});
    });
});

const screens::Registration commandBlock("command-block", [](ColorScheme) {
    // The callback is empty, as nothing presses the block in a still picture. The three blocks
    // differ only in their fixed width, each set before the pointer is moved into its cell.
    auto wide = std::make_unique<CommandBlock>([] {});
    wide->setFixedWidth(320);
    auto narrow = std::make_unique<CommandBlock>([] {});
    narrow->setFixedWidth(290);
    auto narrowest = std::make_unique<CommandBlock>([] {});
    narrowest->setFixedWidth(200);
    std::vector<std::vector<std::unique_ptr<QWidget>>> cells(3);
    cells[0].push_back(screens::captioned(std::move(wide), "fits"));
    cells[1].push_back(screens::captioned(std::move(narrow), "shrunk"));
    cells[2].push_back(screens::captioned(std::move(narrowest), "shrunk to 0.8, then cut"));
    return screens::rows(std::move(cells));
});

}  // namespace
}  // namespace zumbrel
