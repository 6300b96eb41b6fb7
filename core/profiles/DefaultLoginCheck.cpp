#include "core/profiles/DefaultLoginCheck.hpp"

#include <utility>

#include "core/store/StateStore.hpp"

namespace zumbrel {

DefaultLoginCheck::DefaultLoginCheck(ZumbrelPaths paths, AdapterContext context, PollService::Adapters adapters)
    : paths(std::move(paths)), context(std::move(context)), adapters(std::move(adapters)) {}

JSONDocument<DefaultLoginCheck::Logins> DefaultLoginCheck::cache() const {
    return StateStore(paths).document<Logins>("default-logins", [] { return Logins{}; });
}

DefaultLoginCheck::Logins DefaultLoginCheck::refresh(std::stop_token stop) const {
    Logins results;
    const Time createdAt = context.now ? context.now() : systemNow();
    for (const Provider tool : tools) {
        const std::shared_ptr<const ProviderAdapter> adapter = adapters ? adapters(tool) : nullptr;
        if (!adapter) continue;
        // A profile that stands for the tool's own default setup; it is stored nowhere.
        const Profile standIn = Profile::make(tool, "default", "Default", ProfileHome::makeDefault(),
                                              ProfileState::active, false, createdAt);
        if (std::optional<Identity> identity = adapter->fetchIdentity(standIn, context, stop)) {
            results.insert_or_assign(tool, std::move(*identity));
        }
    }

    // A cancelled refresh did not really ask every tool: its answers must not wipe the cache.
    if (stop.stop_requested()) return results;

    // The whole document is this refresh's answer, so the old one is not read: a cache that
    // cannot be decoded is replaced rather than kept for ever.
    try {
        cache().replace(results);
    } catch (...) {
        // Refreshing never fails: the previous cache stays and the answer is still given.
    }
    return results;
}

std::map<Provider, Account> DefaultLoginCheck::untracked(const Logins& defaults, const std::vector<Profile>& profiles,
                                                         const std::map<ProfileID, UsageSnapshot>& snapshots) {
    std::map<Provider, Account> result;
    for (const auto& [tool, identity] : defaults) {
        const std::optional<Account> login = Account::from(identity);
        if (!login) continue;

        bool tracked = false;
        for (const Profile& profile : profiles) {
            if (profile.provider != tool) continue;
            std::optional<Account> account = profile.account;
            if (!account) {
                if (const auto it = snapshots.find(profile.id); it != snapshots.end())
                    account = Account::from(it->second.identity);
            }
            if (account && account->matches(*login)) {
                tracked = true;
                break;
            }
        }
        if (!tracked) result.insert_or_assign(tool, *login);
    }
    return result;
}

}  // namespace zumbrel
