#pragma once

#include <array>
#include <map>
#include <stop_token>
#include <vector>

#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Usage.hpp"
#include "core/providers/AdapterContext.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/usage/PollService.hpp"

namespace zumbrel {

// Who is signed in to Claude's and Codex's own default setups (not a profile folder), kept in the
// state document "default-logins", and which of those logins no profile tracks yet, so the app
// can offer to add them.
struct DefaultLoginCheck {
    using Logins = std::map<Provider, Identity>;

    // The tools that are checked, in this order.
    static constexpr std::array<Provider, 2> tools = {Provider::claude, Provider::codex};

    ZumbrelPaths paths;
    AdapterContext context;
    // The adapter of each tool; a tool without one is not checked.
    PollService::Adapters adapters;

    DefaultLoginCheck(ZumbrelPaths paths, AdapterContext context, PollService::Adapters adapters);

    // The cache: <home>/state/default-logins.json, keyed by provider raw value; empty when missing.
    JSONDocument<Logins> cache() const;

    // Asks each tool in turn (claude first) who is signed in to its default setup, replaces the
    // cache with the answers (a write failure is ignored) and gives them. A tool that reports no
    // identity is left out. When `stop` is requested the answers so far are given and the cache is
    // left as it was. Never fails.
    Logins refresh(std::stop_token stop = {}) const;

    // The default logins that no profile of the same tool tracks: a profile tracks an account
    // through its recorded account or, without one, the identity of its usage snapshot; accounts
    // match as Account::matches does. Logins without an e-mail are never reported.
    static std::map<Provider, Account> untracked(const Logins& defaults, const std::vector<Profile>& profiles,
                                                 const std::map<ProfileID, UsageSnapshot>& snapshots);
};

}  // namespace zumbrel
