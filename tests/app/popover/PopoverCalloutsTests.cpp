/*
 * Checks the notices of the popover, first each callout alone, then their order and comings and
 * goings in the empty state and the accounts list. The tests set up the outside world first
 * (configuration file, folder permissions, cached logins, a fake update framework), then make a
 * model over it and build views on that model. Clicks end in the fixture's own records, copied and
 * settingsOpened, or in the model's requests, toast and updater. A permission change counts only
 * after recheckHomePrivacy, and a view that is already built follows the model later, so those
 * tests spin the event loop until it does.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/PlainButton.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Updater.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/CommandBlock.hpp"
#include "app/popover/EmptyStateView.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/popover/PopoverCallouts.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeUpdateFramework.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/profiles/DefaultLoginCheck.hpp"
#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::FakeFramework;

struct Texts {
    std::string title;
    std::string detail;
};

// A callout's title and detail, as shown.
Texts textsOf(const QWidget& view) {
    // Title first, detail second, by the order of the labels in the view. With any other count the
    // empty result keeps the indexing in range and lets the caller's comparisons fail.
    const auto labels = view.findChildren<QLabel*>();
    EXPECT_EQ(labels.size(), 2);
    if (labels.size() != 2) return {};
    return {labels[0]->text().toStdString(), labels[1]->text().toStdString()};
}

// The models made here call back into the fixture through this, so a test keeps them as locals
// that end before it.
class PopoverCalloutsTest : public testing::ModelFixture {
protected:
    int settingsOpened = 0;
    std::vector<std::string> copied;

    // Makes a model whose copies land in copied instead of the system's clipboard and whose
    // requests to open the settings are only counted. The clipboard port goes in before the model
    // is made, the settings handler after.
    std::unique_ptr<AppModel> app() {
        AppModel::Ports ports;
        ports.launching.writePasteboard = [this](const std::string& text) { copied.push_back(text); };
        auto made = model(ports);
        made->requests().setOpenSettings([this] { ++settingsOpened; });
        return made;
    }

    // Who each tool's own setup is signed in as, as the last check found it.
    void signedIn(const std::map<Provider, std::string>& emails) {
        // Replaces the whole set in the cache, so an empty map wipes what an earlier case left
        // there.
        DefaultLoginCheck(paths, context(), {}).cache().update([&](DefaultLoginCheck::Logins& logins) {
            logins.clear();
            for (const auto& [provider, email] : emails)
                logins[provider] = Identity{email, std::string("pro"), std::string("Studio")};
        });
    }

    // The home folder readable by the group and others.
    void openHome() {
        // Adds to the rights already there: 0700 becomes 0755. Setting owner_all without an option
        // replaces them and so undoes this.
        fs::permissions(paths.root(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec, fs::perm_options::add);
    }

    // An app whose update framework has offered `version`.
    std::unique_ptr<AppModel> offering(const std::string& version) {
        // The factory has to be in place before app() makes the model, which gets its framework
        // from it.
        updates.framework = [] { return std::make_unique<FakeFramework>(); };
        auto made = app();
        offer(*made, version);
        return made;
    }

    // Plays the framework reporting a found version, then delivers the posted events, so that the
    // updater's state can be checked as soon as this returns.
    static void offer(AppModel& model, const std::string& version) {
        framework(model).delegate->foundValidUpdate(version);
        QCoreApplication::sendPostedEvents();
    }

    // The cast is unchecked: call it only for a model made by offering(), whose controller is the
    // fake.
    static FakeFramework& framework(AppModel& model) {
        return *static_cast<FakeFramework*>(model.updater().controller());
    }

    template <class View>
    static std::vector<View*> all(const QWidget& parent) {
        // By their C++ type: the views have no meta-object of their own.
        std::vector<View*> visible;
        // isHidden asks about the widget itself, not its parents, so a view counts even when its
        // window isn't on screen.
        for (QWidget* child : parent.findChildren<QWidget*>())
            if (auto* view = dynamic_cast<View*>(child); view != nullptr && !view->isHidden()) visible.push_back(view);
        return visible;
    }
};

// The hint names the tool and who its plain command is signed in as (not the organization); Add
// asks for the add sheet of that tool with the name the e-mail suggests, and opens the settings.
TEST_F(PopoverCalloutsTest, DefaultLoginHintWordsTheLoginAndAddsItsTool) {
    struct Case {
        Provider provider;
        const char* email;
        const char* title;
        const char* detail;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {Provider::claude, "ann@studio.io", "Claude account not in Zumbrel", "Plain claude is signed in as ann@studio.io.",
         "ann"},
        {Provider::codex, "hello@acme.io", "Codex account not in Zumbrel", "Plain codex is signed in as hello@acme.io.",
         "acme"},
        {Provider::antigravity, "x@42.io", "Antigravity account not in Zumbrel",
         "Plain agy is signed in as x@42.io.", std::nullopt},
    };
    auto model = app();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.email);
        DefaultLoginHint hint(*model, c.provider, Account(c.email, std::string("Studio")));
        const Texts texts = textsOf(hint);
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.detail, c.detail);
        EXPECT_EQ(hint.add()->toolTip().toStdString(),
                  "Open Settings → Profiles and add this account (signs in once, into its own folder)");
        // The counter runs on across the cases, so each one is measured from its value before the
        // click.
        const int opened = settingsOpened;
        hint.add()->click();
        EXPECT_EQ(model->requests().addProfileRequest(), (WindowRequests::AddProfileRequest{c.provider, c.name}));
        EXPECT_EQ(settingsOpened, opened + 1);
    }
}

// Copy Fix copies the fix while the problem stands; once a re-check found it mended, the stale
// callout copies nothing and says nothing.
TEST_F(PopoverCalloutsTest, CopyFixCopiesOnlyWhileTheProblemStands) {
    openHome();
    auto model = app();
    model->recheckHomePrivacy();
    ASSERT_TRUE(model->homePrivacy());
    // A copy, because the model's own issue is gone once the re-check finds the folder mended,
    // while the callout and the checks still need its words.
    const ZumbrelPaths::PrivacyIssue issue = *model->homePrivacy();
    HomePrivacyCallout callout(*model, issue);
    const Texts texts = textsOf(callout);
    EXPECT_EQ(texts.title, issue.title);
    EXPECT_EQ(texts.detail, issue.problem + " Copy the fix and run it in a terminal.");

    callout.copyFix()->click();
    EXPECT_EQ(copied, std::vector<std::string>{issue.fix});
    EXPECT_EQ(model->toast().text(), "Copied. Run it in a terminal.");

    // Replaces the rights instead of adding to them, which takes the group and others out again.
    fs::permissions(paths.root(), fs::perms::owner_all);
    model->recheckHomePrivacy();
    ASSERT_FALSE(model->homePrivacy());
    // Leaves a known copy and toast behind. The count is then 2, the fix and this text; a stale
    // callout that still acted would make it 3 and change the toast.
    model->launching().copy("something else", "Other toast");
    callout.copyFix()->click();
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_EQ(model->toast().text(), "Other toast");
}

// "Update" starts the user's check, again while one runs; the cross hides the notice until
// another version is offered.
TEST_F(PopoverCalloutsTest, UpdateCalloutChecksAndHidesUntilTheNextVersion) {
    auto model = offering("2.1");
    ASSERT_EQ(model->updater().callout(), "2.1");
    UpdateCallout callout(model->updater(), "2.1");
    const Texts texts = textsOf(callout);
    EXPECT_EQ(texts.title, "Zumbrel 2.1 is available");
    EXPECT_EQ(texts.detail, "You're on " + std::string(ZumbrelVersion::current) + ". Installs in seconds.");
    // Shown first so that the layout has run and the cross has its real size below.
    callout.show();
    EXPECT_EQ(callout.dismiss()->toolTip().toStdString(), "Hide until the next version");
    EXPECT_EQ(callout.dismiss()->size(), QSize(18, 18));

    // The second click comes while the first check is still running; the count of 2 proves that it
    // reaches the framework and isn't swallowed.
    callout.update()->click();
    callout.update()->click();
    EXPECT_EQ(model->updater().status(), Updater::Status::checking());
    EXPECT_EQ(std::count(framework(*model).calls.begin(), framework(*model).calls.end(), "check"), 2);

    // Hiding is tied to the version: offering 2.1 again keeps the callout away, 2.2 brings it
    // back.
    callout.dismiss()->click();
    EXPECT_EQ(model->updater().callout(), std::nullopt);
    offer(*model, "2.1");
    EXPECT_EQ(model->updater().callout(), std::nullopt);
    offer(*model, "2.2");
    EXPECT_EQ(model->updater().callout(), "2.2");
}

// The tile spans the width it is given and asks for the add sheet with nothing chosen.
TEST_F(PopoverCalloutsTest, AddAccountOpensTheAddSheetWithNothingChosen) {
    auto model = app();
    // An old request with a tool and a name, so that the check below proves the click replaces it
    // with a blank one.
    model->requests().setAddProfileRequest(WindowRequests::AddProfileRequest{Provider::codex, "old"});
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    // Without margins the tile gets all 340 pixels of the holder, the width checked below.
    column->setContentsMargins(0, 0, 0, 0);
    // The layout gives the tile to the holder, which deletes it.
    auto* tile = new AddAccountButton(*model);
    column->addWidget(tile);
    holder.resize(340, holder.sizeHint().height());
    holder.show();
    EXPECT_EQ(tile->button()->width(), 340);
    EXPECT_EQ(tile->button()->toolTip().toStdString(), "Add an account: it signs in once, into its own folder");

    tile->button()->click();
    // A request with nothing in it, which is not the same as no request: the add sheet is still
    // asked for.
    EXPECT_EQ(model->requests().addProfileRequest(), WindowRequests::AddProfileRequest{});
    EXPECT_EQ(settingsOpened, 1);
}

// The empty state lists the logins, the privacy warning, the tile and the command, then the
// update; the views follow that order top to bottom. A configuration that can't be read heads the
// list in place of "No accounts yet", and takes the logins, the tile and the command away.
TEST_F(PopoverCalloutsTest, TheEmptyStateListsItsItemsInOrder) {
    struct Case {
        const char* what;
        bool logins;
        bool privacy;
        bool update;
        std::vector<std::string> ids;
        bool unreadable = false;
    };
    // The unreadable case with everything set has logins in the cache too, so their absence from
    // its ids shows that they are dropped and not just missing.
    const std::vector<Case> cases = {
        {"nothing to tell", false, false, false, {"add", "command"}},
        {"everything", true, true, true, {"login-claude", "login-codex", "privacy", "add", "command", "update"}},
        {"an update only", false, false, true, {"add", "command", "update"}},
        {"an unreadable configuration", true, true, true, {"config", "privacy", "update"}, true},
        {"only an unreadable configuration", false, false, false, {"config"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        // Each case starts from its own file: broken JSON, or none and therefore no accounts. The
        // temporary stream closes at the end of its statement, so the text is on disk before the
        // model reads it. Removing a file that isn't there is no error.
        if (c.unreadable)
            std::ofstream(paths.config(), std::ios::trunc) << "{ not json";
        else
            fs::remove(paths.config());
        // An earlier case may have opened the folder, so it is closed before this one decides.
        fs::permissions(paths.root(), fs::perms::owner_all);
        if (c.privacy) openHome();
        // The map sorts by provider, so naming Codex first here has no effect on the order of the
        // hints.
        signedIn(c.logins ? std::map<Provider, std::string>{{Provider::codex, "cy@acme.io"},
                                                            {Provider::claude, "ann@studio.io"}}
                          : std::map<Provider, std::string>{});
        // Drops the framework factory that offering() left from an earlier case; it must come
        // before the model is made, or a case without an update would get the fake as well.
        updates = {};
        auto model = c.update ? offering("2.1") : app();
        model->recheckHomePrivacy();

        const auto items = EmptyStateView::items(*model);
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(item.id());
        EXPECT_EQ(ids, c.ids);

        EmptyStateView view(*model);
        // The height is worked out for the width the view will have, since wrapped text makes it
        // depend on that width.
        view.resize(344, view.heightForWidth(344));
        view.show();
        EXPECT_EQ(view.header()->isVisible(), !c.unreadable);
        // Stops on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(view.itemViews().size(), items.size());
        // The last pixel row of the view before; -1 lets the first one start at 0. A view at 10
        // with a height of 50 ends at 59, so the next must start at 60 or lower down.
        int above = -1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const QWidget* shown = view.itemViews()[i];
            const std::string id = items[i].id();
            // Ties each id to the C++ type of its view. An id not named here falls through to the
            // update callout and fails unless the view is one.
            const bool rightKind =
                id.starts_with("login-") ? dynamic_cast<const DefaultLoginHint*>(shown) != nullptr
                : id == "privacy"        ? dynamic_cast<const HomePrivacyCallout*>(shown) != nullptr
                : id == "add"            ? dynamic_cast<const AddAccountButton*>(shown) != nullptr
                : id == "command"        ? dynamic_cast<const CommandBlock*>(shown) != nullptr
                : id == "config"         ? dynamic_cast<const UnreadableFileCallout*>(shown) != nullptr
                                         : dynamic_cast<const UpdateCallout*>(shown) != nullptr;
            EXPECT_TRUE(rightKind) << id;
            EXPECT_GT(shown->y(), above) << id;
            EXPECT_EQ(shown->width(), 344 - 16) << id;
            above = shown->y() + shown->height() - 1;
        }
        // The first view is the configuration's callout here. With logins it is Claude's hint,
        // followed by Codex's.
        if (c.unreadable) {
            const Texts texts = textsOf(*view.itemViews()[0]);
            EXPECT_EQ(texts.title, "config.json can't be read");
            EXPECT_EQ(texts.detail, "Changes to accounts, projects and settings can't be saved until it can. " +
                                        *model->loadError());
        } else if (c.logins) {
            EXPECT_EQ(textsOf(*view.itemViews()[0]).title, "Claude account not in Zumbrel");
            EXPECT_EQ(textsOf(*view.itemViews()[1]).title, "Codex account not in Zumbrel");
        }
    }
}

// The empty state's command block copies the first-run command; a dismissed update leaves the
// list, and a newer version brings it back under its own number.
TEST_F(PopoverCalloutsTest, TheEmptyStateFollowsTheModel) {
    auto model = offering("2.1");
    // Built once and kept through all the changes below, so each of them has to reach it from the
    // model.
    EmptyStateView view(*model);
    view.show();
    ASSERT_EQ(all<CommandBlock>(view).size(), 1u);
    all<CommandBlock>(view)[0]->copyButton()->click();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_NE(copied[0].find("profile add claude"), std::string::npos);

    ASSERT_EQ(all<UpdateCallout>(view).size(), 1u);
    // The views are looked up anew for each step: a pointer from before a change could point to a
    // view that the change removed.
    all<UpdateCallout>(view)[0]->dismiss()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return all<UpdateCallout>(view).empty(); }));
    offer(*model, "2.2");
    ASSERT_TRUE(testing::spinUntil([&] { return all<UpdateCallout>(view).size() == 1; }));
    EXPECT_EQ(textsOf(*all<UpdateCallout>(view)[0]).title, "Zumbrel 2.2 is available");

    // The warning appears in the standing view only after the re-check; changing the folder alone
    // tells the model nothing.
    openHome();
    model->recheckHomePrivacy();
    ASSERT_TRUE(testing::spinUntil([&] { return all<HomePrivacyCallout>(view).size() == 1; }));
}

// Below the accounts: the untracked logins, the privacy warning, the tile, then the update.
TEST_F(PopoverCalloutsTest, TheAccountsListPlacesTheNoticesBelowTheAccounts) {
    // One account with a measurement gives the list a card to place the notices under. It is
    // stored before offering() makes the model.
    add("work");
    measured("work", start - 1min);
    signedIn({{Provider::codex, "cy@acme.io"}, {Provider::claude, "ann@studio.io"}});
    openHome();
    auto model = offering("2.1");
    model->recheckHomePrivacy();
    AccountsList list(*model);
    list.resize(344, list.heightForWidth(344));
    list.show();

    const auto hints = all<DefaultLoginHint>(list);
    ASSERT_EQ(hints.size(), 2u);
    ASSERT_EQ(all<HomePrivacyCallout>(list).size(), 1u);
    ASSERT_EQ(all<AddAccountButton>(list).size(), 1u);
    ASSERT_EQ(all<UpdateCallout>(list).size(), 1u);
    const std::vector<const QWidget*> order = {list.card(), hints[0], hints[1], all<HomePrivacyCallout>(list)[0],
                                               all<AddAccountButton>(list)[0], all<UpdateCallout>(list)[0]};
    // Positions are mapped to the list, because y() counts from a widget's own parent and these
    // views need not share one.
    const auto top = [&list](const QWidget* view) { return view->mapTo(&list, QPoint(0, 0)).y(); };
    // Each view must start at or below the end of the one before; touching is allowed, overlapping
    // isn't. The index in the message tells which pair failed.
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_GE(top(order[i]), top(order[i - 1]) + order[i - 1]->height()) << i;
    EXPECT_EQ(textsOf(*hints[0]).title, "Claude account not in Zumbrel");

    // Dismissing works from the list as well, and the callout leaves on a later turn of the event
    // loop.
    all<UpdateCallout>(list)[0]->dismiss()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return all<UpdateCallout>(list).empty(); }));
}

}  // namespace
}  // namespace zumbrel
