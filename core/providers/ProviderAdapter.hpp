#pragma once

#include <optional>
#include <stop_token>

#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Usage.hpp"
#include "core/providers/AdapterContext.hpp"

namespace zumbrel {

// Reads one tool's accounts: who is signed in and how much of each limit is used. Adapters hold no
// state between calls and are safe from any thread. Their calls block while the tool runs; `stop`
// ends the tool early.
class ProviderAdapter {
public:
    virtual ~ProviderAdapter() = default;

    // The tool it serves.
    virtual Provider provider() const = 0;

    // Polls the tool once for the profile. Never throws: a missing tool, a command that fails to
    // start, fails or times out, and output that cannot be read are the snapshot's outcome and last
    // error.
    virtual UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext& context,
                                     std::stop_token stop = {}) const = 0;

    // The signed-in account, or none when the tool reports none or cannot be asked. Never throws.
    virtual std::optional<Identity> fetchIdentity(const Profile& /*profile*/, const AdapterContext& /*context*/,
                                                  std::stop_token /*stop*/ = {}) const {
        return std::nullopt;
    }
};

}  // namespace zumbrel
