/*
 * Takes a Zumbrel installation apart in two stages: a read-only survey that fills an
 * UninstallPlan, and a run that carries it out. The survey reads the configuration, the hub
 * folders, the running processes and the command-line link. The run takes its locks first, then
 * surveys again and compares the accounts and the home with the plan it was given. From there the
 * order matters: sign-out needs the profile folders, leftover processes must end before files
 * move, and the conversations must have left the home folder before it goes to the Trash. The path
 * helpers at the end decide whether a destination really lies outside that folder, however it is
 * spelled or linked.
 */
#include "core/uninstall/Uninstaller.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "core/launch/LaunchLog.hpp"
#include "core/model/ToolFolders.hpp"
#include "core/platform/BundleLayout.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/Sha256.hpp"
#include "core/platform/SymbolicLinks.hpp"
#include "core/process/ProcessEnder.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/HubError.hpp"
#include "core/store/SessionHub.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/uninstall/ShellProfiles.hpp"

namespace zumbrel {

namespace fs = std::filesystem;
using Step = UninstallReport::Step;

namespace {

// "." and ".." removed as text, made absolute first; nothing is looked at on disk.
fs::path standardised(const fs::path& path) {
    // The error-code overload keeps a failed lookup of the current directory from throwing; the
    // relative path is then normalised as it stands. A trailing slash survives normalisation
    // ("/a/b/../c/" becomes "/a/c/"), so callers that take a parent strip it first.
    std::error_code error;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

// The path's text without trailing "/" (the root stays "/").
std::string withoutTrailingSlash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool isSymlink(const fs::path& path) {
    // lstat looks at the link itself, so a link whose target is missing still counts; a path that
    // can't be read counts as no link.
    const auto info = files::lstatOf(path);
    return info && S_ISLNK(info->st_mode);
}

// The owned profile's folder as its home stores it; none for a profile Zumbrel doesn't own.
const std::string* ownedHome(const ZumbrelPaths& paths, const Profile& profile) {
    // The pointer comes from the profile, so it may be used only while that profile lives. The
    // text is handed on unchanged because the Keychain entry's name is a hash of exactly this
    // spelling.
    const std::string* home = profile.home.path();
    if (!home || !paths.ownedFolder(profile)) return nullptr;
    return home;
}

}  // namespace

// desktopEntry stays empty and lockPatience keeps its default here; a caller that needs other
// values sets the fields afterwards.
Uninstaller::Uninstaller(ZumbrelPaths paths, fs::path realHome, std::shared_ptr<const ProcessInspecting> inspector,
                         std::optional<CLILink> cliLink, FileMove move)
    : paths(std::move(paths)),
      realHome(std::move(realHome)),
      inspector(std::move(inspector)),
      cliLink(std::move(cliLink)),
      move(std::move(move)) {}

std::vector<Profile> Uninstaller::profiles() const {
    // Loaded anew on each call, so the run works with the configuration as it is then, not as it
    // was when the plan was made.
    return ConfigStore(paths).load().profiles;
}

// ---- The plan and its blocks --------------------------------------------------------------------

std::string Uninstaller::claudeKeychainItem(const std::string& configDirectory) {
    // The hash covers the raw text: the same folder written with a trailing slash would give a
    // different entry name.
    return "Claude Code-credentials-" + sha256Hex(configDirectory).substr(0, 8);
}

std::optional<std::string> Uninstaller::keychainItem(Provider provider, const std::string& configDirectory,
                                                     bool onMacOS) {
    if (provider != Provider::claude || !onMacOS) return std::nullopt;
    return claudeKeychainItem(configDirectory);
}

UninstallPlan Uninstaller::plan(bool keepHistory) const {
    const std::vector<Profile> configured = profiles();

    UninstallPlan plan;
    for (const auto& profile : configured) {
        // Each account starts as one to forget, which signOut skips; only a profile whose folder
        // Zumbrel owns is raised to a sign-out below.
        UninstallPlan::Account account{profile.id, profile.provider, UninstallPlan::AccountStep::forget(), profile.home,
                                       profile.createdAt};
        if (const std::string* home = ownedHome(paths, profile)) {
            account.step = UninstallPlan::AccountStep::signOut(keychainItem(profile.provider, *home));
        }
        plan.accounts.push_back(std::move(account));
    }
    plan.keepHistory = keepHistory;
    if (keepHistory) plan.history = historyMoves();
    plan.helpers = helpers();
    if (cliLink) {
        const auto kind = cliLink->status().kind;
        // A link in any other state is left out of the plan, and the run then has no link step at
        // all.
        if (kind == CLILink::Status::Kind::linked || kind == CLILink::Status::Kind::stale) plan.cliLink = cliLink->link;
    }
    if (desktopEntry && files::exists(*desktopEntry)) plan.desktopEntry = desktopEntry;
    plan.home = paths.root();
    if (keepHistory) {
        const SessionHub hub(paths);
        for (const Provider provider : {Provider::claude, Provider::codex}) {
            // Only the first problem is kept, Claude's before Codex's. It is recorded rather than
            // thrown so that the plan can still be shown; keepConversations throws for the same
            // condition.
            if (const auto problem = hub.linkedFolder(provider)) {
                plan.keepProblem = problem->what();
                break;
            }
        }
        plan.unmigrated = unmigratedConversations(configured);
    }
    return plan;
}

std::vector<UninstallPlan::HistoryMove> Uninstaller::historyMoves() const {
    const SessionHub hub(paths);
    std::vector<UninstallPlan::HistoryMove> moves;
    for (const Provider provider : {Provider::claude, Provider::codex}) {
        // A hub reached through a link is never moved through; the plan says why.
        if (hub.linkedFolder(provider)) continue;
        const fs::path toolFolder = realHome / *provider::defaultFolderName(provider);
        for (const auto& name : provider::conversationFolders(provider)) {
            const fs::path from = hub.root(provider) / name;
            if (!files::statOf(from)) continue;
            // A folder without files gives no move, so the plan doesn't list it.
            const auto listed = SessionHub::files(from);
            if (listed.empty()) continue;

            UninstallPlan::HistoryMove move{provider, name, from, toolFolder / name, {}, {}};
            // Splits the files by whether the name is already taken at the destination. With a and
            // b in the hub and b already in the tool's folder, files gets a and kept gets b.
            // keepConversations tests again before it moves anything, as this answer can age.
            for (const auto& entry : listed)
                (files::exists(move.to / entry) ? move.kept : move.files).push_back(entry);
            moves.push_back(std::move(move));
        }
    }
    return moves;
}

std::vector<UninstallPlan::Helper> Uninstaller::helpers() const {
    std::vector<std::pair<ProfileID, std::string>> folders;
    for (const auto& profile : profiles()) {
        // Profiles that Zumbrel doesn't own are left out, so processes running from the user's own
        // tool folders are never candidates for being ended.
        if (const std::string* home = ownedHome(paths, profile)) folders.emplace_back(profile.id, *home);
    }
    return ProfileHelpers::find(folders, *inspector);
}

int Uninstaller::unmigratedConversations(const std::vector<Profile>& profiles) const {
    int count = 0;
    for (const auto& profile : profiles) {
        const std::string* home = ownedHome(paths, profile);
        if (!home) continue;
        for (const auto& name : provider::conversationFolders(profile.provider)) {
            // The folder itself and the staging folder an interrupted move into the hub leaves.
            for (const fs::path& folder : {fs::path(*home) / name, fs::path(*home) / (name + std::string(SessionHub::stagingSuffix))}) {
                // lstat matters here: following the link would count conversations that are
                // already in the hub as unmigrated.
                const auto info = files::lstatOf(folder);
                // A link is already in the hub; anything else but a folder holds no conversations.
                if (!info || !S_ISDIR(info->st_mode)) continue;
                count += static_cast<int>(SessionHub::files(folder).size());
            }
        }
    }
    return count;
}

std::vector<UninstallBlock> Uninstaller::blocks() const {
    std::vector<UninstallBlock> blocks;

    std::vector<RunningSession> sessions;
    for (auto& record : LaunchLog(paths, inspector).liveSessions(std::nullopt)) {
        // Started in a terminal that is gone: its window was closed while it kept running.
        const bool leftover = record.startedInTerminal.value_or(false) && !inspector->hasTerminal(record.process.pid);
        sessions.push_back(RunningSession{std::move(record), leftover});
    }
    if (!sessions.empty()) blocks.push_back(UninstallBlock::sessionsRunning(std::move(sessions)));

    std::vector<ProfileID> logins;
    // A recorded login whose process has died doesn't block, so a stale entry can't hold up the
    // uninstall.
    for (const auto& [id, process] : ProfileManager(paths, inspector).logins().read())
        if (inspector->isAlive(process)) logins.push_back(id);
    std::sort(logins.begin(), logins.end(),
              [](const ProfileID& a, const ProfileID& b) { return a.rawValue < b.rawValue; });
    if (!logins.empty()) blocks.push_back(UninstallBlock::loginsRunning(std::move(logins)));

    return blocks;
}

std::vector<UninstallBlock> Uninstaller::blocksNow() const {
    auto found = blocks();
    // This is a snapshot for display: the lock can be taken right after it. The run relies on
    // holding the lock itself.
    if (!OperationLock::uninstallIsFree(paths)) found.push_back(UninstallBlock::busy());
    return found;
}

std::vector<ProcessFingerprint> Uninstaller::endLeftovers() const {
    std::vector<ProcessFingerprint> leftovers;
    try {
        for (const auto& block : blocks()) {
            // Blocks of another kind hold no sessions and are passed over; a login in progress is
            // never ended here.
            const auto* running = std::get_if<UninstallBlock::SessionsRunning>(&block.value);
            if (!running) continue;
            for (const auto& session : running->sessions)
                if (session.leftover) leftovers.push_back(session.record.process);
        }
    } catch (const std::exception&) {
        return {};  // never fails: with state that can't be read, nothing is ended
    }
    // The survivors that this call reports are not used, so the returned list holds what was
    // targeted, including a process that may still be alive. Calling blocks() again tells what is
    // left.
    ProcessEnder::end(leftovers, *inspector, endGrace);
    return leftovers;
}

// ---- The run --------------------------------------------------------------------------------------

UninstallReport Uninstaller::run(const UninstallPlan& plan, const LoginFlow& login, SystemCleanup& system,
                                 const std::optional<fs::path>& appBundle, bool continueAnyway,
                                 const Progress& progress) const {
    const auto report = [&](const UninstallProgress& event) {
        if (progress) progress(event);
    };

    // 1. A home folder that is there must be Zumbrel's.
    if (files::exists(plan.home) && !paths.isZumbrelHome())
        throw UninstallError::notAZumbrelHome(plan.home.string());

    // 2. The uninstall lock, then every planned account's lock, all held until the run returns.
    std::vector<OperationLock> held;
    try {
        // Only Busy becomes a block; any other error from taking the lock goes to the caller as it
        // is.
        held.push_back(OperationLock::uninstalling(paths, {}, lockPatience));
    } catch (const OperationLock::Busy&) {
        throw UninstallError::blocked({UninstallBlock::busy()});
    }
    for (const auto& account : plan.accounts) {
        // Each lock has its own wait. With three accounts and the default two seconds, the four
        // locks can take up to 8 seconds together. If one stays busy, the throw destroys the held
        // list and the locks taken so far go with it.
        auto lock = OperationLock::acquire(OperationLock::accountFile(account.id, paths), true, lockPatience);
        if (!lock) throw UninstallError::blocked({UninstallBlock::busy()});
        held.push_back(std::move(*lock));
    }

    // 3. Nothing may run. (The run holds the uninstall lock itself, so it is not tested.)
    if (auto found = blocks(); !found.empty()) throw UninstallError::blocked(std::move(found));

    // 4. The accounts must be those the user saw, and the home the one the plan names.
    {
        // Must come after the locks and the block check, so that other operations that take these
        // locks can't change the accounts between the comparison and the work.
        const UninstallPlan fresh = this->plan(plan.keepHistory);
        std::map<ProfileID, UninstallPlan::Account> seen, now;
        for (const auto& account : plan.accounts) seen.emplace(account.id, account);
        for (const auto& account : fresh.accounts) now.emplace(account.id, account);
        // Maps keyed by id make the order of the accounts irrelevant, while a changed step, folder
        // or creation time under the same id still counts as a change. History and helpers are not
        // compared, since both are looked up again when needed.
        if (seen != now || fresh.home != plan.home) throw UninstallError::planChanged();
    }

    UninstallReport result;
    // The uninstall never edits the shell's start-up files: a line there that puts the link's
    // folder on PATH is the user's to keep or remove.
    const fs::path linkFolder = cliLink ? cliLink->link.parent_path() : realHome / ".local" / "bin";
    // Looked up before the first step, so the answer is in the report even when the run stops at
    // the conversations.
    result.pathLineInShellProfile = ShellProfiles::addToPath(linkFolder, realHome);

    // 5. Sign out.
    report(UninstallProgress::started(Step::signOut));
    std::vector<SignOutFailure> signOutFailures;
    try {
        signOutFailures = signOut(plan, login, continueAnyway);
    } catch (const std::exception& error) {
        // No report is returned on this path, so the progress event closes the step for the
        // listener. The bare throw keeps the error's type, and with it the lists that
        // signOutFailed carries.
        report(UninstallProgress::finished(Step::signOut, error.what()));
        throw;
    }

    // 6. End what still runs from the profile folders.
    std::vector<UninstallPlan::Helper> leftovers;
    try {
        // Searched afresh instead of using the plan's list, because processes may have started or
        // ended since. The sign-out step is still open, so a failure here is reported as its end.
        leftovers = helpers();
    } catch (const std::exception& error) {
        report(UninstallProgress::finished(Step::signOut, error.what()));
        throw;
    }
    std::vector<ProcessFingerprint> processes;
    for (const auto& helper : leftovers) processes.push_back(helper.process);
    const auto survivors = ProcessEnder::end(processes, *inspector, endGrace);
    // Three processes found and one still alive gives 2. A survivor does not fail the step.
    result.endedHelpers = static_cast<int>(processes.size() - survivors.size());

    // 7. The sign-out step's outcome.
    if (!signOutFailures.empty()) {
        // Reached only with continueAnyway, as signOut throws otherwise. Two failed logouts give
        // "2 still signed in"; the single reasons travel in stillSignedIn.
        const std::string reason = std::to_string(signOutFailures.size()) + " still signed in";
        result.failed.push_back({Step::signOut, reason});
        report(UninstallProgress::finished(Step::signOut, reason));
    } else {
        result.done.push_back(Step::signOut);
        report(UninstallProgress::finished(Step::signOut));
    }
    result.stillSignedIn = std::move(signOutFailures);

    // 8. The conversations go home.
    if (plan.keepHistory) {
        report(UninstallProgress::started(Step::conversations));
        try {
            // A throw leaves both results at their defaults, even if some files had already moved.
            // Those files stay where they went, and the next run lists only what is still in the
            // hub.
            ConversationMove moved = keepConversations(plan);
            result.done.push_back(Step::conversations);
            result.movedConversations = moved.moved;
            result.keptConversations = std::move(moved.kept);
            report(UninstallProgress::finished(Step::conversations));
        } catch (const std::exception& error) {
            result.failed.push_back({Step::conversations, error.what()});
            report(UninstallProgress::finished(Step::conversations, error.what()));
        }
    }

    // 9. Nothing is removed while conversations are still only in the home folder.
    const bool conversationsFailed = std::any_of(result.failed.begin(), result.failed.end(),
                                                 [](const auto& failure) { return failure.step == Step::conversations; });
    // This return is what protects the conversations: the home step further down would take the
    // hub to the Trash with them. Without keepHistory there is no conversations step, so this
    // can't be true.
    if (conversationsFailed) {
        WeekCounters(paths).add(WeekCounters::Key::uninstallStopped(), 1);
        result.stoppedToKeepConversations = true;
        return result;
    }

    // 10 to 15. Each step is attempted; a failure is recorded and the run goes on.
    const auto attempt = [&](Step step, const std::function<void()>& body) {
        report(UninstallProgress::started(step));
        try {
            body();
            result.done.push_back(step);
            report(UninstallProgress::finished(step));
        } catch (const std::exception& error) {
            result.failed.push_back({step, error.what()});
            report(UninstallProgress::finished(step, error.what()));
        }
    };

    attempt(Step::loginItem, [&] { system.unregisterLoginItem(); });
    // Both are needed: the plan says the user was shown the link, and the member knows how to
    // remove it.
    if (plan.cliLink && cliLink) attempt(Step::cliLink, [&] { cliLink->remove(); });
    attempt(Step::automation, [&] { system.resetAutomation(); });
    attempt(Step::home, [&] {
        if (!files::exists(plan.home)) return;  // already gone
        // Tested again right before the whole folder is moved, because sign-out and the file moves
        // have taken time since the first test.
        if (!paths.isZumbrelHome()) throw UninstallError::notAZumbrelHome(plan.home.string());
        system.moveToTrash(plan.home);
    });
    attempt(Step::preferences, [&] {
        // The two share one step: if the first throws, the second is skipped and the step is
        // recorded as failed.
        system.clearPreferences();
        system.removeCaches();
    });
    if (appBundle) {
        attempt(Step::app, [&] {
            system.moveToTrash(*appBundle);
            // Only once the app is gone: an app still there keeps its place in the launcher.
            if (plan.desktopEntry) system.removeDesktopEntry(*plan.desktopEntry);
        });
    }

    return result;
}

std::vector<SignOutFailure> Uninstaller::signOut(const UninstallPlan& plan, const LoginFlow& login,
                                                 bool continueAnyway) const {
    const std::vector<Profile> configured = profiles();
    std::vector<SignOutFailure> failures;
    std::vector<ProfileID> signedOut;
    for (const auto& account : plan.accounts) {
        if (account.step.isForget()) continue;
        const auto profile = std::find_if(configured.begin(), configured.end(),
                                          [&](const Profile& p) { return p.id == account.id; });
        // The logout needs the configured profile, not the plan's account; an account that is no
        // longer configured has nothing to pass on and is skipped.
        if (profile == configured.end()) continue;
        // The call gives a reason on failure and nothing on success, so entering this branch means
        // the account may still be signed in.
        if (auto reason = login.signOut(*profile)) {
            failures.push_back({account.id, std::move(*reason), account.step.keychainItem()});
        } else {
            signedOut.push_back(account.id);
        }
    }
    // Decided after the loop, so one failed logout doesn't keep the others from being tried. The
    // error also names the accounts that did sign out, since those logouts are not undone.
    if (failures.empty() || continueAnyway) return failures;
    throw UninstallError::signOutFailed(std::move(failures), std::move(signedOut));
}

Uninstaller::ConversationMove Uninstaller::keepConversations(const UninstallPlan& plan) const {
    if (!plan.keepHistory) return {};

    // A hub folder that is itself a link is never moved through.
    const SessionHub hub(paths, move);
    // Comes before any linking, so that a hub leading elsewhere receives no further conversations.
    for (const Provider provider : {Provider::claude, Provider::codex})
        if (auto problem = hub.linkedFolder(provider)) throw std::move(*problem);

    // Conversations that were never shared go into the hub first, so that they go home too.
    for (const auto& profile : profiles()) {
        if (profile.home.path() && paths.ownedFolder(profile) && !hub.isLinked(profile)) hub.link(profile);
    }

    // Listed after the linking above, so that conversations which have just entered the hub are
    // included; the plan's own history would lack them.
    const auto moves = historyMoves();

    // Every destination is checked before anything moves: one that resolves into the home folder,
    // which is about to go to the Trash, would lose the conversations.
    const auto homeID = fileID(paths.root().string());
    const std::string homePath = realPath(paths.root());
    // Throws when a destination ends up in the home. If ~/.claude links to ~/.zumbrel/x, a file
    // under ~/.claude/projects resolves below ~/.zumbrel, and the error names ~/.claude as the
    // link to look at. Without a link on the way, it names the destination itself.
    const auto refuse = [&](const fs::path& destination) {
        const std::string resolved = realPath(destination);
        if (!isInside(resolved, homeID, homePath)) return;
        if (const auto link = deepestLink(destination)) throw HubError::linkedElsewhere(*link, realPath(*link));
        throw HubError::linkedElsewhere(destination.string(), resolved);
    };
    for (const auto& planned : moves) {
        refuse(planned.to);
        // The files are tested one by one because a subfolder below the destination may itself be
        // a link into the home.
        for (const auto& name : planned.files) refuse(planned.to / name);
        for (const auto& name : planned.kept) refuse(planned.to / name);
    }

    ConversationMove result;
    for (const auto& each : moves) {
        const std::string prefix = std::string(provider::cliName(each.provider)) + "/" + each.folder + "/";
        for (const auto& name : each.kept) {
            if (!files::lstatOf(each.from / name)) continue;
            // A kept file goes to the Trash with the hub, so the file that already holds its name
            // has to lie outside the home. The test is repeated because links may have changed
            // since the first pass.
            refuse(each.to / name);
            result.kept.push_back(prefix + name);
        }
        for (const auto& name : each.files) {
            const fs::path source = each.from / name;
            const fs::path destination = each.to / name;
            const auto info = files::lstatOf(source);
            if (!info) continue;
            // Moving a link would bring home a pointer instead of the conversation, so the move
            // stops here. Files moved before this one stay at their destinations.
            if (S_ISLNK(info->st_mode))
                throw HubError::linkedElsewhere(source.string(), SessionHub::linkDestination(source).value_or(""));
            // Comes before the folders are created, so that a refused destination leaves no new
            // folders inside the home.
            refuse(destination);
            // The listing may have put this name under files, yet something can have appeared
            // there since; such a file joins the kept ones.
            if (files::exists(destination)) {
                // Never replaced: both stay as they are, and the user is told.
                result.kept.push_back(prefix + name);
                continue;
            }
            // A listed name may contain subfolders that the tool's folder doesn't have yet.
            files::createDirectories(destination.parent_path());
            move(source, destination);
            ++result.moved;
        }
    }
    // The two loops append separately for each folder, so the order the report promises is made
    // here.
    std::sort(result.kept.begin(), result.kept.end());
    return result;
}

// ---- Paths ----------------------------------------------------------------------------------------

std::optional<fs::path> Uninstaller::installedApp(const fs::path& bundle, const fs::path& home) {
    // The slash has to go first: the parent of "/Applications/X.app/" is "/Applications/X.app",
    // not "/Applications".
    const fs::path app = fs::path(withoutTrailingSlash(standardised(bundle).string()));
    std::string container = app.parent_path().string();
    if (!container.ends_with('/')) container += '/';
    std::string homeApplications = withoutTrailingSlash(standardised(home).string());
    if (!homeApplications.ends_with('/')) homeApplications += '/';
    homeApplications += BundleLayout::applicationsFolder;
    homeApplications += '/';
    // The comparison is textual and exact, so an app in a subfolder such as /Applications/Tools
    // doesn't qualify, and links are not resolved. The bundle is returned as it was passed in, not
    // normalised.
    if (container == "/Applications/" || container == homeApplications) return bundle;
    return std::nullopt;
}

std::optional<fs::path> Uninstaller::appBundle(const std::string& containingCLI) {
    std::error_code error;
    const fs::path cli = fs::absolute(fs::path(containingCLI), error);
    if (error) return std::nullopt;
    return BundleLayout::bundleOfHelper(cli);
}

std::optional<Uninstaller::FileID> Uninstaller::fileID(const std::string& path) {
    const auto info = files::statOf(path);
    if (!info) return std::nullopt;
    // Both numbers are needed, since inode numbers are unique only within one device.
    return FileID{static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino)};
}

std::string Uninstaller::realPath(const fs::path& path) {
    return resolvedPath(path, ParentSteps::asWritten);
}

bool Uninstaller::isInside(const std::string& path, const std::optional<FileID>& home, const std::string& homePath) {
    // The added slash keeps siblings apart: "/u/.zumbrel-old" starts with "/u/.zumbrel" but is not
    // inside it.
    if (!home) return path == homePath || path.starts_with(homePath + "/");
    fs::path current(path);
    while (true) {
        // Walks upwards comparing identities, so a different spelling of the home still matches. A
        // component that doesn't exist yet has no identity and can't equal the known home, so the
        // walk goes on to the nearest existing ancestor.
        if (fileID(current.string()) == home) return true;
        const std::string text = current.string();
        if (text.empty() || text == "/") return false;
        fs::path parent = fs::path(withoutTrailingSlash(text)).parent_path();
        // Ends the walk when a parent no longer gets shorter, which would otherwise loop forever.
        if (parent == current) return false;
        current = std::move(parent);
    }
}

std::optional<std::string> Uninstaller::deepestLink(const fs::path& path) {
    fs::path current = fs::path(withoutTrailingSlash(standardised(path).string()));
    // An absolute path counts the root as a component: "/a/b" has three, so b and then a are
    // tested and the loop ends at "/". Going from the end upwards makes the first link found the
    // deepest. Links inside a link's target are not looked at.
    while (std::distance(current.begin(), current.end()) > 1) {
        if (isSymlink(current)) return current.string();
        current = current.parent_path();
    }
    return std::nullopt;
}

}  // namespace zumbrel
