// The popover's notices one by one, the Add Account tile, and the empty state with and without
// notices around its command.

#include <QtCore/QCoreApplication>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/model/Updater.hpp"
#include "app/popover/EmptyStateView.hpp"
#include "app/popover/PopoverCallouts.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/FakeUpdateFramework.hpp"
#include "app/support/SampleHome.hpp"
#include "core/platform/SystemWords.hpp"
#include "core/profiles/DefaultLoginCheck.hpp"

namespace zumbrel {
namespace {

using screens::captioned;
using screens::rows;
using Cells = std::vector<std::unique_ptr<QWidget>>;
namespace fs = std::filesystem;

// The width the popover gives its accounts list.
constexpr int listWidth = 344;

// The screens' clock cast to the duration that Time counts in. The sample homes in these pictures
// are built on this time, so nothing here reads the system clock directly.
Time pictureNow() { return std::chrono::time_point_cast<Time::duration>(screens::now()); }

// A home without accounts whose model has had version 2.1 offered by its update framework.
testing::SampleHome* homeOffering21() {
    UpdateSetup updates;
    updates.framework = [] { return std::make_unique<testing::FakeFramework>(); };
    // The home is returned without a parent. Each caller must hang it on the view it builds, or it
    // would never be deleted.
    auto* home = new testing::SampleHome({}, pictureNow(), updates);
    // The cast holds because the factory above makes nothing but a FakeFramework; a different
    // framework there needs a change here too.
    auto* framework = static_cast<testing::FakeFramework*>(home->model().updater().controller());
    framework->delegate->foundValidUpdate("2.1");
    // Delivers events already queued for this thread, so whatever the offer posted has taken
    // effect before a view is built on the model.
    QCoreApplication::sendPostedEvents();
    return home;
}

// The tools' own setups signed in as people no account tracks, and the home folder open to others.
void withNotices(AppModel& model) {
    // The logins go into the cache on the model's own paths first; reloadState() below then has
    // them to read.
    DefaultLoginCheck(model.paths(), model.context(), {}).cache().update([](DefaultLoginCheck::Logins& logins) {
        logins[Provider::claude] = Identity{"ann@studio.io", std::string("max"), std::string("Studio")};
        logins[Provider::codex] = Identity{"hello@acme.io", std::string("plus"), std::nullopt};
    });
    model.reloadState();
    // Adding keeps the owner's bits: a folder at 700 becomes 755.
    fs::permissions(model.paths().root(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec, fs::perm_options::add);
    // Has to follow the permission change, or the check would still find a private folder.
    model.recheckHomePrivacy();
}

std::unique_ptr<QWidget> sized(std::unique_ptr<QWidget> view) {
    view->setFixedWidth(listWidth);
    return view;
}

const screens::Registration callouts("popover-callouts", [](ColorScheme) {
    auto* home = homeOffering21();
    AppModel& model = home->model();
    // Written by hand, so this picture shows a fixed path and needs no folder with open
    // permissions.
    const ZumbrelPaths::PrivacyIssue issue{
        "/srv/zumbrel is readable by others",
        std::string("/srv/zumbrel can be read by other users on this ") + SystemWords().computer() +
            ", and it holds your accounts' logins.",
        "chmod 700 /srv/zumbrel"};
    std::vector<Cells> cells;
    // Puts each notice in a row of its own, so that they stack in the order of the calls below.
    auto add = [&](std::unique_ptr<QWidget> view, const char* caption) {
        Cells row;
        row.push_back(captioned(sized(std::move(view)), QString::fromUtf8(caption)));
        cells.push_back(std::move(row));
    };
    add(std::make_unique<DefaultLoginHint>(model, Provider::claude, Account("ann@studio.io", std::string("Studio"))),
        "a Claude login not tracked");
    add(std::make_unique<DefaultLoginHint>(model, Provider::antigravity, Account("lab@example.com", std::nullopt)),
        "an Antigravity login not tracked");
    add(std::make_unique<HomePrivacyCallout>(model, issue), "home folder privacy");
    add(std::make_unique<UpdateCallout>(model.updater(), "2.1"), "a new version");
    add(std::make_unique<AddAccountButton>(model), "the Add Account tile");
    auto view = rows(std::move(cells));
    // The notices refer to this home's model, so the home must live as long as the view that holds
    // them.
    home->setParent(view.get());
    return view;
});

std::unique_ptr<QWidget> emptyState(bool notices) {
    auto* home = notices ? homeOffering21() : new testing::SampleHome({}, pictureNow());
    // Done before the view is made, so that it finds the notices when it is built.
    if (notices) withNotices(home->model());
    auto view = sized(std::make_unique<EmptyStateView>(home->model()));
    home->setParent(view.get());
    return view;
}

const screens::Registration emptyPlain("popover-empty-state", [](ColorScheme) { return emptyState(false); });
const screens::Registration emptyNotices("popover-empty-state-notices", [](ColorScheme) { return emptyState(true); });

}  // namespace
}  // namespace zumbrel
