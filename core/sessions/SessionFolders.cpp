#include "core/sessions/SessionFolders.hpp"

#include <exception>

#include "core/sessions/OldestFirst.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {

void to_json(Json& j, const SessionFolders::Record& v) {
    j = Json::object();
    json::put(j, "folder", v.folder);
    json::put(j, "at", v.at);
}

void from_json(const Json& j, SessionFolders::Record& v) {
    v.folder = json::required<std::string>(j, "folder");
    v.at = json::required<Time>(j, "at");
}

SessionFolders::SessionFolders(const ZumbrelPaths& paths)
    : document_(StateStore(paths).document<Records>("session-folders", [] { return Records{}; })),
      index_(SessionHub(paths)) {}

std::string SessionFolders::key(Provider provider, std::string_view session) {
    return std::string(provider::rawValue(provider)) + ":" + std::string(session);
}

void SessionFolders::insert(Records& records, const std::string& key, Record record) {
    if (!records.try_emplace(key, std::move(record)).second) return;
    dropOldest(records, limit);
}

void SessionFolders::record(Provider provider, std::string_view session, const std::string& folder, Time at) const {
    const std::string k = key(provider, session);
    document_.update([&](Records& records) { insert(records, k, Record{folder, at}); });
}

SessionFolders::Lookup SessionFolders::origin(Provider provider, std::string_view session, Time now) const {
    const std::string k = key(provider, session);
    const Records records = document_.read();
    if (const auto it = records.find(k); it != records.end()) return Lookup::found(it->second.folder);

    std::vector<std::string> folders = index_.creationFolders(provider, session);
    if (folders.empty()) return Lookup::missing();
    if (folders.size() > 1) return Lookup::conflicting(std::move(folders));
    try {
        document_.update([&](Records& current) { insert(current, k, Record{folders.front(), now}); });
    } catch (const std::exception&) {
        // The folder is still the answer; it is looked up again next time.
    }
    return Lookup::found(std::move(folders.front()));
}

}  // namespace zumbrel
