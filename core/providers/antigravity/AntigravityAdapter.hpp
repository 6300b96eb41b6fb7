#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/providers/ProviderAdapter.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// What `agy -p /usage --output-format json` prints. Keys as the tool writes them; further keys are
// ignored; a missing required key or a value of the wrong type anywhere makes the whole output
// unreadable.
struct AntigravityWire {
    struct Bucket {
        std::string id;
        std::string name;
        std::string window;                      // "5h", "weekly", or another window
        double remainingFraction = 0;            // "remaining_fraction", 0 to 1 as the tool means it
        std::optional<std::string> resetTime;   // "reset_time", an internet date and time
        bool operator==(const Bucket&) const = default;
    };
    struct Group {
        std::string name;
        std::vector<Bucket> buckets;
        bool operator==(const Group&) const = default;
    };
    struct UsageData {
        std::vector<Group> groups;
        bool operator==(const UsageData&) const = default;
    };
    struct Command {
        std::string name;  // not used further
        UsageData data;
        bool operator==(const Command&) const = default;
    };
    struct Envelope {
        std::string status;  // "SUCCESS" when the command worked
        std::optional<std::string> error;
        std::optional<Command> command;
        bool operator==(const Envelope&) const = default;
    };
};

void from_json(const Json& j, AntigravityWire::Bucket& v);
void from_json(const Json& j, AntigravityWire::Group& v);
void from_json(const Json& j, AntigravityWire::UsageData& v);
void from_json(const Json& j, AntigravityWire::Command& v);
void from_json(const Json& j, AntigravityWire::Envelope& v);

// Reads Antigravity accounts (command `agy`) with its usage command, once per poll. The tool
// reports no identity, so `fetchIdentity` keeps the default (none). Never throws: every failure is
// the snapshot's outcome.
class AntigravityAdapter final : public ProviderAdapter {
public:
    Provider provider() const override { return Provider::antigravity; }

    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext& context,
                             std::stop_token stop = {}) const override;

    // One window per bucket, groups in order and buckets in order within a group, each window in
    // the family of its group's name: "5h" is the short window, "weekly" the long one, any other
    // window a per-model limit under the bucket's name. Used = 1 − remaining, clamped to 0...1.
    // A bucket's "reset_time" is read as an internet date and time ("2025-05-01T12:00:00Z", or with
    // an offset such as "+02:00"; no fractional seconds); any other text gives no reset time.
    static std::vector<LimitWindow> windows(const AntigravityWire::UsageData& data);
};

}  // namespace zumbrel
