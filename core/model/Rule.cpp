/*
 * Answers which profiles a rule allows, and stores and hashes the rule. Decisions go by kind(),
 * which is the index of the variant's active alternative; profiles() and offReason() give the data
 * of the one kind that has it and nothing for the others.
 */
#include "core/model/Rule.hpp"

namespace zumbrel {

// The order of the variant's alternatives is the order of Kind's cases.
static_assert(std::variant_size_v<decltype(Rule::value)> == 3);
// kind() casts the index straight to Kind, so a reordered variant has to stop the build here.
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Rule::Kind::all), decltype(Rule::value)>,
                             Rule::All>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Rule::Kind::only), decltype(Rule::value)>,
                             Rule::Only>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Rule::Kind::off), decltype(Rule::value)>,
                             Rule::Off>);

const std::set<ProfileID>* Rule::profiles() const {
    if (const auto* only = std::get_if<Only>(&value)) return &only->profiles;
    return nullptr;
}

std::optional<Rule::OffReason> Rule::offReason() const {
    if (const auto* off = std::get_if<Off>(&value)) return off->reason;
    return std::nullopt;
}

bool Rule::allows(const ProfileID& id) const {
    switch (kind()) {
    case Kind::all: return true;
    // profiles() can't be null for this kind. An empty set allows no profile, yet the rule remains
    // `only`, not `off`.
    case Kind::only: return profiles()->contains(id);
    case Kind::off: return false;
    }
    return false;
}

void to_json(Json& j, const Rule& v) {
    j = Json::object();
    json::put(j, "kind", v.kind());
    if (const auto* ids = v.profiles()) json::put(j, "profiles", *ids);  // a set: ascending by raw text
    json::putOptional(j, "reason", v.offReason());
}

void from_json(const Json& j, Rule& v) {
    switch (json::required<Rule::Kind>(j, "kind")) {
    case Rule::Kind::all: v = Rule::all(); return;
    // The list is required here, while a missing reason below is accepted.
    case Rule::Kind::only: v = Rule::only(json::required<std::set<ProfileID>>(j, "profiles")); return;
    case Rule::Kind::off: v = Rule::off(json::optional<Rule::OffReason>(j, "reason")); return;
    }
}

}  // namespace zumbrel

size_t std::hash<zumbrel::Rule>::operator()(const zumbrel::Rule& r) const noexcept {
    // Starting from the index gives `all`, an empty `only` and an `off` without a reason the
    // hashes 0, 1 and 2.
    size_t h = r.value.index();
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    if (const auto* ids = r.profiles())
        for (const auto& id : *ids) mix(std::hash<zumbrel::ProfileID>{}(id));
    if (const auto reason = r.offReason()) mix(static_cast<size_t>(*reason) + 1);
    return h;
}
