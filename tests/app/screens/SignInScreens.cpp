// The add and sign-in sheet in each phase and form variant, the Profiles page with its rows in
// each situation, and the page's rename, remove and "Couldn't remove" dialogs.

#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/editing/AddProfileSheet.hpp"
#include "app/editing/ProfileRow.hpp"
#include "app/editing/ProfilesPane.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/ProfileSheetModel.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/ProfileSheetStandIn.hpp"
#include "app/support/SampleHome.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using Sheet = ProfileSheetModel;

// The sample data is dated from the same moment the pictures show as now, so ages come out the
// same on every run. The cast is there because the model's Time may count in another unit than the
// system clock.
Time sampleNow() { return std::chrono::time_point_cast<Time::duration>(screens::now()); }

// A window shown as a plain view inside a holder, for its picture.
std::unique_ptr<QWidget> inPlace(QWidget* window) {
    auto holder = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Qt::Widget takes away the window flags, so a dialog or menu becomes an ordinary child that
    // the holder's layout can place. The window must not be null.
    window->setParent(holder.get(), Qt::Widget);
    layout->addWidget(window);
    // Changing the parent hides a widget, so it has to be shown again to appear with its holder.
    window->show();
    return holder;
}

// The sheet over a sample home with one Claude account (claude-work), in the state `arrange`
// leaves its model in.
std::unique_ptr<QWidget> sheet(bool relogin, const std::function<void(Sheet&)>& arrange) {
    auto* home = new testing::SampleHome({{Provider::claude, "work", 0.3, 0.5, "max"}}, sampleNow());
    AppModel& model = home->model();
    // Signing in again needs a stored profile; the front one is claude-work, the only account of
    // this home.
    auto purpose = relogin ? Sheet::Purpose::signInAgain(model.config().profiles.front()) : Sheet::Purpose::add();
    auto* sheetModel = new Sheet(purpose, model.sheetDependencies());
    // Arranged before the view exists, so the view is built from the finished state.
    arrange(*sheetModel);
    auto* view = new AddProfileSheet(*sheetModel, [] {});
    // Both the model and the home must outlive this function, as the sheet keeps using them. The
    // sheet model joins the view's children ahead of the home whose dependencies it was given.
    sheetModel->setParent(view);
    home->setParent(view);
    return inPlace(view);
}

void named(Sheet& model, const std::string& name) { model.setName(name); }

// The add form untouched, as it opens.
const screens::Registration empty("sign-in-form-empty", [](ColorScheme) {
    return sheet(false, [](Sheet&) {});
});
const screens::Registration ready("sign-in-form-ready", [](ColorScheme) {
    return sheet(false, [](Sheet& m) { named(m, "client"); });
});
// "work" is the name the sample home's Claude account already has, so the form has a clash to
// report. "client" above is free.
const screens::Registration taken("sign-in-form-problem", [](ColorScheme) {
    return sheet(false, [](Sheet& m) { named(m, "work"); });
});
// The form for another tool than the one the sheet starts with; the tool is chosen first and the
// name typed after it.
const screens::Registration adopt("sign-in-form-antigravity", [](ColorScheme) {
    return sheet(false, [](Sheet& m) {
        m.setProvider(Provider::antigravity);
        named(m, "main");
    });
});
const screens::Registration again("sign-in-relogin", [](ColorScheme) {
    return sheet(true, [](Sheet&) {});
});
const screens::Registration waiting("sign-in-waiting", [](ColorScheme) {
    return sheet(false, [](Sheet& m) {
        named(m, "client");
        ProfileSheetStandIn::show(m, Sheet::SigningIn{}, "Opening browser to sign in…");
    });
});
const screens::Registration address("sign-in-address", [](ColorScheme) {
    return sheet(false, [](Sheet& m) {
        named(m, "client");
        // The address as Claude prints it, on one line with its own words.
        ProfileSheetStandIn::show(m, Sheet::SigningIn{},
                                  "If the browser didn't open, visit: https://claude.ai/oauth/authorize?code=true&"
                                  "client_id=9d1c250a-e61b-44d9-88ed-5944d1962f5e&response_type=code&state=brY50cbGu5");
    });
});
// The phase carries the command to run by hand, which names claude-work and so goes with a sheet
// opened to sign in again. There is no printed line, and the note comes from the model itself, so
// the picture follows its wording.
const screens::Registration terminal("sign-in-terminal", [](ColorScheme) {
    return sheet(true, [](Sheet& m) {
        ProfileSheetStandIn::show(m, Sheet::Terminal{"zumbrel profile login claude-work --terminal --attempt "
                                                     "3f9a0c1d2e4b5a67"},
                                  std::nullopt, Sheet::terminalFailedNote());
    });
});
// This phase carries no data, and the line and note are left at their defaults.
const screens::Registration timedOut("sign-in-timed-out", [](ColorScheme) {
    return sheet(true, [](Sheet& m) { ProfileSheetStandIn::show(m, Sheet::TerminalTimedOut{}); });
});
// The phase carries the identity that was read after the login: here an address and a plan.
const screens::Registration signedIn("sign-in-signed-in", [](ColorScheme) {
    return sheet(false, [](Sheet& m) {
        named(m, "client");
        ProfileSheetStandIn::show(m, Sheet::SignedIn{Identity{std::string("ada@example.com"), std::string("max"), {}}});
    });
});
// The failure is the phase's own message, and the note under it tells what became of the half-made
// profile. The name "client" makes the form agree with the claude-client the note speaks of.
const screens::Registration failed("sign-in-failed", [](ColorScheme) {
    return sheet(false, [](Sheet& m) {
        named(m, "client");
        ProfileSheetStandIn::show(m, Sheet::Failed{"Login exited with status 1."}, std::nullopt,
                                  "Kept pending claude-client: Couldn't log claude-client out, so it's kept (pending) "
                                  "to try again: `zumbrel profile rm claude-client` once its tool works.");
    });
});
// The same two texts at a length that has to wrap, which shows whether the sheet grows with them.
// It is opened to sign in again because both speak of the existing claude-work.
const screens::Registration failedLong("sign-in-failed-long", [](ColorScheme) {
    return sheet(true, [](Sheet& m) {
        ProfileSheetStandIn::show(m, Sheet::Failed{"That signed in as someone.else@example.com, but claude-work is "
                                                   "work@example.com. Log in as work@example.com."},
                                  std::nullopt,
                                  "Didn't log claude-work out again: Something else is working on claude-work right "
                                  "now. Try again in a moment.");
    });
});

// The Profiles page over a sample home with a row in each situation.
std::unique_ptr<ProfilesPane> page(const std::function<void(AppModel&)>& arrange) {
    // Three accounts to start from; `arrange` may change them or add others. The result keeps its
    // ProfilesPane type so that callers can reach its rows, refusals and dialogs.
    auto* home = new testing::SampleHome({{Provider::claude, "work", 0.3, 0.5, "max"},
                                          {Provider::claude, "client", 0.8, 0.6, "pro"},
                                          {Provider::codex, "side", 0.2, 0.1, "plus"}},
                                         sampleNow());
    AppModel& model = home->model();
    arrange(model);
    // `arrange` writes through the stores, past the model, so both files are read again before the
    // pane is built. Without this the pane would show the three accounts as they were.
    model.reloadConfig();
    model.reloadState();
    auto pane = std::make_unique<ProfilesPane>(model, false);
    pane->setFixedWidth(660);
    home->setParent(pane.get());
    return pane;
}

// Spreads the situations over two stores: the config holds what a profile is (hidden, pinned,
// pending, on the default home), the snapshots what was last read for it. Some rows only come
// about from both together.
void situations(AppModel& model) {
    const ZumbrelPaths& paths = model.paths();
    const Time now = sampleNow();
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        for (Profile& p : config.profiles) {
            if (p.id.rawValue == "claude-work") p.account = Account("work@example.com", std::nullopt);
            if (p.id.rawValue == "codex-side") p.hidden = true;
        }
        config.settings.pinnedProfile = ProfileID("claude-client");
        // Adds a profile whose slug is also its name. The folder is made on disk in either case,
        // but with `onDefault` the profile points at the tool's default home instead. The id joins
        // tool and slug: Claude with "old" is the claude-old used below.
        const auto add = [&](Provider tool, const std::string& slug, ProfileState state, bool onDefault) {
            const fs::path folder = paths.profiles() / std::string(provider::cliName(tool)) / slug;
            fs::create_directories(folder);
            config.profiles.push_back(Profile::make(
                tool, slug, slug, onDefault ? ProfileHome::makeDefault() : ProfileHome::makePath(folder.string()),
                state, false, now));
        };
        // Of the five added here, claude-old alone gets a snapshot below; the others stand for
        // profiles nothing has been read for yet.
        add(Provider::claude, "new", ProfileState::pending, false);
        add(Provider::claude, "old", ProfileState::active, false);
        add(Provider::claude, "default", ProfileState::active, true);
        add(Provider::codex, "fresh", ProfileState::active, false);
        add(Provider::antigravity, "main", ProfileState::active, true);
    });
    // Snapshots are keyed by profile id, and indexing one that isn't there yet would add an empty
    // entry.
    StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) {
        // claude-work's folder now reads another account; claude-old is logged out.
        all[ProfileID("claude-work")].identity = Identity{std::string("someone@else.example"), std::string("max"), {}};
        // Built from scratch, as claude-old isn't among the sample's accounts. It was fetched five
        // minutes before the pictures' now, at 09:25.
        UsageSnapshot out;
        out.profileID = ProfileID("claude-old");
        out.fetchedAt = now - std::chrono::minutes(5);
        out.outcome = FetchOutcome::loggedOut();
        all[out.profileID] = out;
        // Starts from the snapshot the sample home made and moves only its time back, to 07:30, so
        // the readings stay but are two hours old.
        UsageSnapshot stale = all[ProfileID("codex-side")];
        stale.fetchedAt = now - std::chrono::hours(2);
        all[ProfileID("codex-side")] = stale;
    });
}

const screens::Registration profiles("profiles-pane", [](ColorScheme) { return page(situations); });

// A hide the store refused: its sentence under the row it was asked for.
const screens::Registration refused("profiles-pane-refused", [](ColorScheme) {
    // The refusal is put up directly, with no store failing: the loop finds claude-client's row
    // and shows the sentence on that row's own line.
    auto pane = page(situations);
    for (ProfileRow* row : pane->rows())
        if (row->profile().id.rawValue == "claude-client")
            pane->refusals().show(row->refusalLine(), "/home/ada/.zumbrel/locks/config.lock: Read-only file system");
    return pane;
});

// Clears the three sample accounts in the config, so the reload in page() leaves the pane without
// a row.
const screens::Registration noProfiles("profiles-pane-empty", [](ColorScheme) {
    return page([](AppModel& model) {
        ConfigStore(model.paths()).update([](ZumbrelConfig& config) { config.profiles.clear(); });
    });
});

// One of the page's dialogs, opened on the page and drawn on its own.
template <class Open>
std::unique_ptr<QWidget> dialog(Open open) {
    // Released because `view` takes the pane over below. Until then nothing owns it.
    auto pane = page(situations).release();
    // `open` must return a widget that is already made, not null, since inPlace() moves it into a
    // holder at once.
    QWidget* shown = open(*pane);
    auto view = inPlace(shown);
    // The dialog came from the pane and may still refer to it, so the pane is kept for as long as
    // the picture's view.
    pane->setParent(view.get());
    // The pane is now a child outside the holder's layout and would be drawn over the dialog when
    // the holder is shown. An explicit hide keeps it out.
    pane->hide();
    return view;
}

// Gives a copy of the row's profile, or an empty one if no row has the id, so the ids passed here
// must be ones page() or situations() makes.
Profile stored(const ProfilesPane& pane, const std::string& id) {
    for (const ProfileRow* row : pane.rows())
        if (row->profile().id.rawValue == id) return row->profile();
    return {};
}

// rename() opens the dialog and returns, and the pane then hands it out; the calls below work the
// same way.
const screens::Registration rename("profiles-rename", [](ColorScheme) {
    return dialog([](ProfilesPane& pane) -> QWidget* {
        pane.rename(stored(pane, "claude-work"));
        return pane.renameDialog();
    });
});
const screens::Registration removeOwn("profiles-remove", [](ColorScheme) {
    return dialog([](ProfilesPane& pane) -> QWidget* {
        pane.confirmRemove(stored(pane, "claude-work"));
        return pane.removeDialog();
    });
});
// claude-default lives on the tool's default home and not in a folder under the profiles, the
// other case the dialog has to word.
const screens::Registration removeDefault("profiles-remove-default", [](ColorScheme) {
    return dialog([](ProfilesPane& pane) -> QWidget* {
        pane.confirmRemove(stored(pane, "claude-default"));
        return pane.removeDialog();
    });
});
// The sentence is passed in as it is, so no removal has to fail first.
const screens::Registration couldnt("profiles-couldnt-remove", [](ColorScheme) {
    return dialog([](ProfilesPane& pane) -> QWidget* {
        pane.showRemovalError("claude-work's session (pid 4242) has no terminal: it was left over from a closed "
                              "window. End it (Settings → General → Uninstall shows End Leftovers, or `kill 4242`), "
                              "then try again.");
        return pane.errorDialog();
    });
});

// codex-side is the profile situations() hides, so this is the menu of a hidden one. The final
// return only completes the lambda: dialog() relies on the row being there.
const screens::Registration menu("profiles-row-menu", [](ColorScheme) {
    return dialog([](ProfilesPane& pane) -> QWidget* {
        for (ProfileRow* row : pane.rows())
            if (row->profile().id.rawValue == "codex-side") return row->menu();
        return nullptr;
    });
});

}  // namespace
}  // namespace zumbrel
