#include "core/sessions/SessionOrigins.hpp"

#include <exception>

#include "core/sessions/OldestFirst.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {

void to_json(Json& j, const SessionOrigins::Origin& v) {
    j = Json::object();
    json::put(j, "profileID", v.profileID);
    json::put(j, "at", v.at);
}

void from_json(const Json& j, SessionOrigins::Origin& v) {
    v.profileID = json::required<ProfileID>(j, "profileID");
    v.at = json::required<Time>(j, "at");
}

SessionOrigins::SessionOrigins(const ZumbrelPaths& paths)
    : document_(StateStore(paths).document<Origins>("session-origins", [] { return Origins{}; })) {}

void SessionOrigins::record(std::string_view session, const ProfileID& profile, Time at) const {
    document_.update([&](Origins& origins) {
        origins.insert_or_assign(std::string(session), Origin{profile, at});
        dropOldest(origins, limit);
    });
}

std::optional<ProfileID> SessionOrigins::origin(std::string_view session) const {
    try {
        const Origins origins = document_.read();
        const auto it = origins.find(std::string(session));
        if (it == origins.end()) return std::nullopt;
        return it->second.profileID;
    } catch (const std::exception&) {
        return std::nullopt;  // a document that can't be read records nothing
    }
}

}  // namespace zumbrel
