#include "core/store/Preferences.hpp"

#include <cstdlib>
#include <utility>

#include "core/platform/BaseFolders.hpp"
#include "core/store/AtomicFile.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/StoreError.hpp"

namespace zumbrel {

namespace {

// The whole domain: one JSON object of keys and values.
struct Domain {
    Json members = Json::object();
};

void to_json(Json& j, const Domain& domain) {
    j = domain.members;
}

void from_json(const Json& j, Domain& domain) {
    if (!j.is_object()) json::typeMismatch("Dictionary", j);
    domain.members = j;
}

JSONDocument<Domain> document(const std::filesystem::path& file, const std::filesystem::path& lockFile) {
    return JSONDocument<Domain>(file, lockFile, [] { return Domain{}; });
}

// The domain as stored now; empty when the file is missing, unreadable or undecodable.
Domain readDomain(const std::filesystem::path& file, const std::filesystem::path& lockFile) {
    try {
        return document(file, lockFile).read();
    } catch (const StoreError&) {
        return Domain{};
    }
}

// Reads the domain under its lock, lets `change` edit it and writes it back when `change` says
// it changed something.
template <class Change>
void update(const std::filesystem::path& file, const std::filesystem::path& lockFile, Change&& change) {
    FileLock::withExclusiveLock(lockFile, FileLock::defaultTimeout, [&] {
        Domain domain = readDomain(file, lockFile);
        if (!change(domain.members)) return;
        // Every write of the domain runs under this lock: its temporary files still there are
        // those of writers that died.
        AtomicFile::removeLeftovers(file);
        AtomicFile::write(JSONDocument<Domain>::encode(domain), file);
    });
}

std::optional<Json> member(const Domain& domain, std::string_view key) {
    const auto found = domain.members.find(std::string(key));
    // A null reads as missing, as everywhere in stored JSON.
    if (found == domain.members.end() || found->is_null()) return std::nullopt;
    return *found;
}

}  // namespace

Preferences::Preferences(std::filesystem::path folder, std::string domain)
    : file_(folder / (domain + ".json")), lockFile_(folder / (domain + ".lock")) {}

Preferences Preferences::forApp(const std::map<std::string, std::string>& environment, const RealUser& user) {
    const auto config = baseFolder(environment, "XDG_CONFIG_HOME", user.home / ".config");
    return Preferences(config / appDomain, std::string(appDomain));
}

Preferences Preferences::forAppFromProcess(const RealUser& user) {
    std::map<std::string, std::string> environment;
    if (const char* value = std::getenv("XDG_CONFIG_HOME")) environment.emplace("XDG_CONFIG_HOME", value);
    return forApp(environment, user);
}

std::optional<Json> Preferences::value(std::string_view key) const {
    return member(readDomain(file_, lockFile_), key);
}

std::optional<bool> Preferences::boolean(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<std::string> Preferences::string(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::int64_t> Preferences::integer(std::string_view key) const {
    const auto found = value(key);
    if (!found) return std::nullopt;
    try {
        return json::decode<std::int64_t>(*found);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<double> Preferences::number(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<Time> Preferences::date(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_string()) return std::nullopt;
    return StoredDate::parse(found->get_ref<const std::string&>());
}

void Preferences::set(std::string_view key, const Json& value) const {
    // Encoding first, so a value that has no JSON text fails before the lock is taken.
    (void)json::dump(value);
    update(file_, lockFile_, [&](Json& members) {
        members[std::string(key)] = value;
        return true;
    });
}

void Preferences::setDate(std::string_view key, Time value) const {
    set(key, json::encode(value));
}

void Preferences::remove(std::string_view key) const {
    update(file_, lockFile_, [&](Json& members) { return members.erase(std::string(key)) > 0; });
}

}  // namespace zumbrel
