#include "core/profiles/ProfileOnboarding.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "core/profiles/ClaudeAccountSeed.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/profiles/SharedSetup.hpp"
#include "core/providers/ProviderAdapter.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/store/SessionHub.hpp"
#include "core/support/TerminalText.hpp"
#include "core/usage/PollService.hpp"

namespace zumbrel {

namespace {

// E-mails, ids and error texts come from tools and files; a control character in one must not
// break the sentence or drive a terminal.
std::string shown(std::string_view text) {
    return TerminalText::clean(text);
}

std::string alreadyInZumbrel(const Account& signedIn, const ProfileID& id) {
    return shown(signedIn.email) + " is already in Zumbrel as " + shown(id.rawValue) + ".";
}

}  // namespace

ProfileOnboarding::ProfileOnboarding(ProfileManager manager, LoginFlow login)
    : manager(std::move(manager)), login(std::move(login)) {}

void ProfileOnboarding::activate(const Profile& profile, const std::optional<Identity>& identity) const {
    SessionHub(manager.paths).link(profile);
    SharedSetup(manager.paths, login.context.realHome).link(profile);

    try {
        ClaudeAccountSeed(manager.paths, login.context.realHome).seed(profile, std::nullopt, {});
    } catch (...) {
        // Every failure is dropped: seeding only spares Claude its first-run questions; a file it
        // can't safely change is left as it is and the profile is activated all the same.
    }

    manager.activate(profile.id);

    if (const std::optional<Account> account = Account::from(identity)) {
        ConfigStore(manager.paths).update([&](ZumbrelConfig& config) {
            for (Profile& stored : config.profiles) {
                if (stored.id != profile.id) continue;
                // The account recorded first stays: a later sign-in as someone else is refused
                // by accountProblem, never written over the record.
                if (!stored.account) stored.account = *account;
                return;
            }
        });
    }
}

std::optional<std::string> ProfileOnboarding::accountProblem(const Profile& profile,
                                                             const std::optional<Identity>& identity, bool adding,
                                                             std::stop_token stop) const {
    const std::optional<Account> signedIn = Account::from(identity);
    if (!signedIn) return std::nullopt;

    if (!adding) {
        if (profile.account && !profile.account->matches(*signedIn)) {
            const std::string recorded = shown(profile.account->email);
            return "That signed in as " + shown(signedIn->email) + ", but " + shown(profile.id.rawValue) + " is " +
                   recorded + ". Log in as " + recorded + ".";
        }
        return std::nullopt;
    }

    std::vector<Profile> candidates;
    for (const Profile& other : ConfigStore(manager.paths).load().profiles) {
        if (other.provider == profile.provider && other.id != profile.id && other.account &&
            other.account->matches(*signedIn))
            candidates.push_back(other);
    }
    if (candidates.empty()) return std::nullopt;

    if (!signedIn->organization) return alreadyInZumbrel(*signedIn, candidates.front().id);
    for (const Profile& candidate : candidates) {
        if (candidate.account->organization) return alreadyInZumbrel(*signedIn, candidate.id);
    }

    // Every candidate is recorded with an e-mail only, while this sign-in names a workspace: the
    // same person may well hold accounts in two workspaces, so ask each candidate's tool.
    for (const Profile& candidate : candidates) {
        std::optional<Account> current;
        try {
            current = workspace(candidate, stop);
        } catch (const OperationLock::Busy& busy) {
            return busy.message();
        } catch (const std::exception& error) {
            return "Couldn't check which account " + shown(candidate.id.rawValue) + " is: " + shown(error.what());
        }
        if (!current) {
            return shown(candidate.id.rawValue) + " is also " + shown(signedIn->email) +
                   ", and Zumbrel couldn't tell which workspace it is. Show it and refresh it, or log it in again, "
                   "then add this one.";
        }
        if (!current->matches(*signedIn)) continue;
        return alreadyInZumbrel(*signedIn, candidate.id);
    }
    return std::nullopt;
}

std::optional<Account> ProfileOnboarding::workspace(const Profile& candidate, std::stop_token stop) const {
    const OperationLock lock = OperationLock::account(candidate.id, manager.paths, OperationLock::patience, stop);

    const ConfigStore config(manager.paths);
    const std::optional<Profile> current = config.load().profile(candidate.id);
    if (!current || !current->isSameAccount(candidate) || current->state != ProfileState::active ||
        !current->account)
        return std::nullopt;
    if (current->account->organization) return current->account;

    const std::shared_ptr<const ProviderAdapter> adapter = PollService::defaultAdapters()(current->provider);
    if (!adapter) return std::nullopt;
    const std::optional<Identity> fetched = adapter->fetchIdentity(*current, login.context, stop);
    if (!fetched) return std::nullopt;

    const Time now = manager.now ? manager.now() : systemNow();
    const IdentityLedger ledger(manager.paths);
    try {
        ledger.observe(fetched, *current, now, std::nullopt);
    } catch (const std::exception&) {
        // The ledger is a note for later; what the tool said stands without it.
    }

    const std::optional<Account> observed = Account::from(fetched);
    if (!observed || !observed->organization) return std::nullopt;
    if (!current->account->matches(*observed)) return std::nullopt;

    std::optional<Account> stored;
    try {
        stored = config.recordOrganization(*current, *observed);
    } catch (const std::exception&) {
        // Not recorded, so not vouched for: the workspace counts as unknown.
        return std::nullopt;
    }
    if (!stored) return std::nullopt;
    if (stored->organization && stored->matches(*observed)) return stored;

    // The record holds another workspace than the tool reported (someone else recorded one
    // meanwhile): note the difference against the profile as it is stored now.
    try {
        const std::optional<Profile> again = config.load().profile(candidate.id);
        if (again && again->isSameAccount(*current) && again->account) {
            try {
                ledger.observe(fetched, *again, now, std::nullopt);
            } catch (const std::exception&) {
                // As above: only the note is missing.
            }
        }
    } catch (const std::exception&) {
        // The configuration can't be read again: there is nothing to note the difference against.
    }
    return std::nullopt;
}

void ProfileOnboarding::abandon(const Profile& profile, bool credentialsMayExist, bool holding,
                                std::stop_token stop) const {
    std::optional<OperationLock> notUninstalling;
    std::optional<OperationLock> account;
    if (!holding) {
        notUninstalling.emplace(OperationLock::notUninstalling(manager.paths, stop));
        account.emplace(OperationLock::account(profile.id, manager.paths, OperationLock::patience, stop));
    }

    const std::optional<Profile> current = ConfigStore(manager.paths).load().profile(profile.id);
    if (!current || !current->isSameAccount(profile)) return;
    if (current->state != ProfileState::pending) throw ProfileError::notPending(profile.id);

    const ProfileManager::Logins logins = manager.logins().read();
    if (const auto it = logins.find(profile.id); it != logins.end() && manager.inspector->isAlive(it->second))
        throw ProfileError::loginInProgress(profile.id);

    // The tool may have stored the account's credentials in the folder; signing out first also
    // ends the session on the server. Only a folder of Zumbrel's own is signed out of: any other
    // belongs to the user.
    if (credentialsMayExist && manager.paths.owns(*current) && login.signOut(*current))
        throw ProfileError::logoutFailed(profile.id);

    manager.discardPending(profile.id);
}

std::vector<ProfileID> ProfileOnboarding::cleanupStalePending(double seconds) const {
    const Time now = manager.now ? manager.now() : systemNow();
    std::vector<Profile> stale;
    try {
        for (const Profile& profile : ConfigStore(manager.paths).load().profiles) {
            if (profile.state == ProfileState::pending && now - profile.createdAt > secondsToDuration(seconds))
                stale.push_back(profile);
        }
    } catch (const std::exception&) {
        // Unreadable now: nothing is removed, and the next start tries again.
        return {};
    }

    std::vector<ProfileID> removed;
    for (const Profile& profile : stale) {
        try {
            abandon(profile, true, false);
            removed.push_back(profile.id);
        } catch (...) {
            // Whatever stopped it, this must not fail: the profile stays pending and the next
            // start tries again.
        }
    }
    return removed;
}

}  // namespace zumbrel
