#pragma once

#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Usage.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The account a tool last reported for one profile, and where it differs from the recorded one.
struct IdentityRecord {
    enum class Field { email, organization };

    // The creation time of the profile the record belongs to; a record of an earlier profile of
    // the same id carries another time and is disregarded.
    Time profileCreatedAt{};
    Account observed;
    Time observedAt{};
    // The fields in which `observed` differs from the profile's recorded account.
    std::set<Field> mismatched;

    bool operator==(const IdentityRecord&) const = default;
};

namespace json {
template <>
struct EnumText<IdentityRecord::Field> {
    static constexpr std::string_view type = "IdentityRecord.Field";
    static constexpr std::array<std::pair<IdentityRecord::Field, std::string_view>, 2> cases = {{
        {IdentityRecord::Field::email, "email"},
        {IdentityRecord::Field::organization, "organization"},
    }};
};
}  // namespace json

void to_json(Json& j, const IdentityRecord& v);
void from_json(const Json& j, IdentityRecord& v);

// Per profile, the account its tool last reported ("identities" state document). Writers record
// every verification and poll through `observe`; readers ask `drift` whether a profile's login
// has moved to another account.
class IdentityLedger {
public:
    using Records = std::map<ProfileID, IdentityRecord>;

    explicit IdentityLedger(const ZumbrelPaths& paths);

    const JSONDocument<Records>& document() const { return document_; }

    // The whole map; the empty map when the file does not exist. Passes the store's errors on.
    Records read() const;

    // Records what the tool reported for `profile` (as stored in the configuration) at `at`.
    // Writes nothing when the profile has no recorded account or the identity has no e-mail.
    // `snapshot` is the profile's previous usage snapshot, which seeds the first record.
    // Passes the store's errors on.
    void observe(const std::optional<Identity>& identity, const Profile& profile, Time at,
                 const std::optional<UsageSnapshot>& snapshot = std::nullopt) const;

    // Removes the profile's record; a failure is ignored.
    void forget(const ProfileID& id) const noexcept;

    // The account the profile now reports when it has drifted from its recorded one, else none.
    // A record of the profile's current creation time decides alone; without one, the snapshot's
    // identity does.
    static std::optional<Account> drift(const Profile& profile, const std::map<ProfileID, IdentityRecord>& records,
                                        const std::optional<UsageSnapshot>& snapshot);

private:
    JSONDocument<Records> document_;
};

}  // namespace zumbrel
