#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/ProfileID.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The profile that created each session ("session-origins" state document), keyed by the session
// id alone. The latest record of a session wins; past `limit` entries the oldest are dropped.
class SessionOrigins {
public:
    static constexpr std::size_t limit = 2000;

    struct Origin {
        ProfileID profileID;
        Time at{};

        bool operator==(const Origin&) const = default;
    };

    using Origins = std::map<std::string, Origin>;

    explicit SessionOrigins(const ZumbrelPaths& paths);

    const JSONDocument<Origins>& document() const { return document_; }

    // Records the profile that created the session, replacing an earlier record. Passes the
    // store's errors on.
    void record(std::string_view session, const ProfileID& profile, Time at) const;

    // The profile recorded for the session; none when there is none or the document cannot be
    // read.
    std::optional<ProfileID> origin(std::string_view session) const;

private:
    JSONDocument<Origins> document_;
};

void to_json(Json& j, const SessionOrigins::Origin& v);
void from_json(const Json& j, SessionOrigins::Origin& v);

}  // namespace zumbrel
