/*
 * Hashes a Mapping and converts it to and from its one-member JSON form. The writer and the hash
 * tell the two alternatives apart by profile(), where null stands for `auto`; the reader goes by
 * the case name and rebuilds the value with the factories.
 */
#include "core/model/Mapping.hpp"

namespace zumbrel {

const ProfileID* Mapping::profile() const {
    if (const auto* p = std::get_if<Profile>(&value)) return &p->id;
    return nullptr;
}

void to_json(Json& j, const Mapping& v) {
    if (const auto* id = v.profile()) j = json::caseWithValue("profile", *id);
    else j = json::caseObject("auto");
}

void from_json(const Json& j, Mapping& v) {
    const auto c = json::singleCase(j);
    if (c.name == "auto") {
        // Called for its check alone: the payload must be an object, and nothing is taken from it.
        json::at("auto", [&] { json::object(c.payload); });
        v = Mapping::makeAuto();
    } else if (c.name == "profile") {
        v = Mapping::makeProfile(json::at("profile", [&] { return json::required<ProfileID>(c.payload, "_0"); }));
    } else {
        json::unknownCase("Mapping", c.name);
    }
}

}  // namespace zumbrel

size_t std::hash<zumbrel::Mapping>::operator()(const zumbrel::Mapping& m) const noexcept {
    // Distinct seeds keep `auto` apart from a profile whose id hashes to zero.
    if (const auto* id = m.profile()) return std::hash<zumbrel::ProfileID>{}(*id) ^ 0x9e3779b97f4a7c15ULL;
    return 0x5bd1e995;
}
