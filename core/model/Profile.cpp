/*
 * Builds, compares and stores profiles and words the messages about them. make() leaves the
 * account empty; once one is recorded, drift() turns the identity a poll saw into an Account and
 * compares the two with Account::matches(). The JSON functions nest, so a profile's home and
 * account go through their own converters here. The remaining functions only put text together.
 */
#include "core/model/Profile.hpp"

#include "core/model/Usage.hpp"
#include "core/platform/Unicode.hpp"
#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

// The pointer leads into this object's variant, so it must not be used after `value` changes or
// the object is gone.
const std::string* ProfileHome::path() const {
    if (const auto* p = std::get_if<Path>(&value)) return &p->path;
    return nullptr;
}

void to_json(Json& j, const ProfileHome& v) {
    if (const auto* p = v.path()) j = json::caseWithValue("path", *p);
    else j = json::caseObject("default");
}

void from_json(const Json& j, ProfileHome& v) {
    const auto c = json::singleCase(j);
    if (c.name == "default") {
        json::object(c.payload);
        v = ProfileHome::makeDefault();
    } else if (c.name == "path") {
        v = ProfileHome::makePath(json::at("path", [&] { return json::required<std::string>(c.payload, "_0"); }));
    } else {
        json::unknownCase("ProfileHome", c.name);
    }
}

std::optional<Account> Account::from(const std::optional<Identity>& identity) {
    if (!identity || !identity->email || identity->email->empty()) return std::nullopt;
    return Account(*identity->email, identity->organization);
}

// Not an equivalence: an account without an organization matches the same e-mail under both X and
// Y, although those two don't match each other. Use == where exact identity counts.
bool Account::matches(const Account& other) const {
    if (!unicode::equalsIgnoringCase(email, other.email)) return false;
    if (organization && other.organization) return *organization == *other.organization;
    return true;
}

void to_json(Json& j, const Account& v) {
    j = Json::object();
    json::put(j, "email", v.email);
    json::putOptional(j, "organization", v.organization);
}

void from_json(const Json& j, Account& v) {
    v.email = json::required<std::string>(j, "email");
    v.organization = json::optional<std::string>(j, "organization");
}

Profile Profile::make(Provider provider, std::string_view slug, std::string name, ProfileHome home,
                      ProfileState state, bool hidden, Time createdAt) {
    // Comes before anything is built, so a slug that fails the check never becomes part of an id.
    Slug::validate(slug);
    Profile p;
    p.id = ProfileID(provider, slug);
    p.provider = provider;
    p.name = std::move(name);
    p.home = std::move(home);
    p.state = state;
    p.hidden = hidden;
    p.createdAt = createdAt;
    return p;
}

std::optional<Account> Profile::drift(const UsageSnapshot* snapshot) const {
    if (!account || !snapshot || !snapshot->identity) return std::nullopt;
    const auto& identity = *snapshot->identity;
    // Same condition as in Account::from(): a poll that names no e-mail can't show that the
    // account changed, so it counts as no drift.
    if (!identity.email || identity.email->empty()) return std::nullopt;
    Account observed(*identity.email, identity.organization);
    // A recorded account without an organization and an observed one with the same e-mail under X
    // match, so learning the organization alone is not drift.
    if (account->matches(observed)) return std::nullopt;
    return observed;
}

// Passes on a pointer into the optional rather than a copy; an empty optional becomes null, which
// the other overload answers with none.
std::optional<Account> Profile::drift(const std::optional<UsageSnapshot>& snapshot) const {
    return drift(snapshot ? &*snapshot : nullptr);
}

bool Profile::isSameAccount(const Profile& other) const {
    // Name, state, hidden flag and recorded account are left out, so a renamed or hidden profile
    // is still the same one. The creation time tells apart a profile that was removed and made
    // again under the same id and home.
    return id == other.id && home == other.home &&
           roundedMilliseconds(createdAt) == roundedMilliseconds(other.createdAt);
}

void to_json(Json& j, const Profile& v) {
    j = Json::object();
    json::put(j, "id", v.id);
    json::put(j, "provider", v.provider);
    json::put(j, "name", v.name);
    json::put(j, "home", v.home);
    json::put(j, "state", v.state);
    json::put(j, "hidden", v.hidden);
    json::put(j, "createdAt", v.createdAt);
    json::putOptional(j, "account", v.account);
}

// Only the account may be absent; the other fields are required.
void from_json(const Json& j, Profile& v) {
    v.id = json::required<ProfileID>(j, "id");
    v.provider = json::required<Provider>(j, "provider");
    v.name = json::required<std::string>(j, "name");
    v.home = json::required<ProfileHome>(j, "home");
    v.state = json::required<ProfileState>(j, "state");
    v.hidden = json::required<bool>(j, "hidden");
    v.createdAt = json::required<Time>(j, "createdAt");
    v.account = json::optional<Account>(j, "account");
}

std::string FirstRun::addCommand(std::string_view executable, const std::optional<std::string>& home) {
    return Shell::homePrefix(home) + Shell::quote(executable) + " profile add claude --name Work";
}

const std::string& FirstRun::addCommand() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // listHint() does the same.
    static const std::string command = addCommand("zumbrel", std::nullopt);
    return command;
}

const std::string& FirstRun::listHint() {
    static const std::string hint =
        "No profiles yet. Add an account in Zumbrel's Settings \u2192 Profiles, or run `" + addCommand() + "`.";
    return hint;
}

std::string ProfileSentences::unknownProfile(std::string_view name) {
    return "No profile '" + TerminalText::clean(name) + "'. See `zumbrel profile ls`.";
}

std::string ProfileSentences::wrongTool(const ProfileID& id, Provider expected) {
    // The display name is a string_view, which has to become a string before it can be joined with
    // +.
    return TerminalText::clean(id.rawValue) + " isn't a " + std::string(provider::displayName(expected)) + " profile.";
}

}  // namespace zumbrel
