#include "core/store/IdentityLedger.hpp"

#include <exception>

#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

// Creation times are stored with millisecond precision, so a record read back from the file and
// a profile held in memory are compared at that precision.
bool sameCreation(Time a, Time b) {
    return roundedMilliseconds(a) == roundedMilliseconds(b);
}

// The record of this very profile: none when there is none or it belongs to an earlier profile
// of the same id.
const IdentityRecord* currentRecord(const Profile& profile, const IdentityLedger::Records& records) {
    const auto it = records.find(profile.id);
    if (it == records.end() || !sameCreation(it->second.profileCreatedAt, profile.createdAt)) return nullptr;
    return &it->second;
}

bool organizationsDiffer(const Account& a, const Account& b) {
    return a.organization && b.organization && *a.organization != *b.organization;
}

}  // namespace

void to_json(Json& j, const IdentityRecord& v) {
    j = Json::object();
    json::put(j, "profileCreatedAt", v.profileCreatedAt);
    json::put(j, "observed", v.observed);
    json::put(j, "observedAt", v.observedAt);
    json::put(j, "mismatched", v.mismatched);
}

void from_json(const Json& j, IdentityRecord& v) {
    v.profileCreatedAt = json::required<Time>(j, "profileCreatedAt");
    v.observed = json::required<Account>(j, "observed");
    v.observedAt = json::required<Time>(j, "observedAt");
    v.mismatched = json::required<std::set<IdentityRecord::Field>>(j, "mismatched");
}

IdentityLedger::IdentityLedger(const ZumbrelPaths& paths)
    : document_(paths.stateFile("identities.json"), paths.lockFile("state-identities"), [] { return Records{}; }) {}

IdentityLedger::Records IdentityLedger::read() const {
    return document_.read();
}

void IdentityLedger::observe(const std::optional<Identity>& identity, const Profile& profile, Time at,
                             const std::optional<UsageSnapshot>& snapshot) const {
    if (!profile.account) return;
    const auto observed = Account::from(identity);
    if (!observed) return;
    const Account& recorded = *profile.account;

    document_.update([&](Records& records) {
        std::set<IdentityRecord::Field> carried;
        if (const IdentityRecord* previous = currentRecord(profile, records)) {
            carried = previous->mismatched;
        } else if (const auto shown = profile.drift(snapshot)) {
            // Never observed under this creation time: what the last poll showed counts as the
            // earlier observation.
            if (!unicode::equalsIgnoringCase(shown->email, recorded.email))
                carried.insert(IdentityRecord::Field::email);
            if (organizationsDiffer(*shown, recorded)) carried.insert(IdentityRecord::Field::organization);
        }

        std::set<IdentityRecord::Field> mismatched;
        if (!unicode::equalsIgnoringCase(observed->email, recorded.email))
            mismatched.insert(IdentityRecord::Field::email);
        if (observed->organization && recorded.organization) {
            if (*observed->organization != *recorded.organization)
                mismatched.insert(IdentityRecord::Field::organization);
        } else if (carried.contains(IdentityRecord::Field::organization)) {
            // A report without an organization neither clears nor creates an organization mismatch.
            mismatched.insert(IdentityRecord::Field::organization);
        }

        records.insert_or_assign(profile.id, IdentityRecord{profile.createdAt, *observed, at, std::move(mismatched)});
    });
}

void IdentityLedger::forget(const ProfileID& id) const noexcept {
    try {
        document_.update([&](Records& records) { records.erase(id); });
    } catch (const std::exception&) {
        // Any failure at all (lock, file, encoding) is dropped: a record left behind is
        // disregarded once the id is reused by a profile created later.
    }
}

std::optional<Account> IdentityLedger::drift(const Profile& profile,
                                             const std::map<ProfileID, IdentityRecord>& records,
                                             const std::optional<UsageSnapshot>& snapshot) {
    if (const IdentityRecord* record = currentRecord(profile, records)) {
        if (record->mismatched.empty()) return std::nullopt;
        return record->observed;
    }
    return profile.drift(snapshot);
}

}  // namespace zumbrel
