#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Provider.hpp"
#include "core/sessions/SessionIndex.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The folder each session was launched in ("session-folders" state document), keyed by the
// tool's raw value, a colon and the session id. The first folder recorded for a session stays for
// good; past `limit` entries the oldest are dropped.
class SessionFolders {
public:
    static constexpr std::size_t limit = 5000;

    struct Record {
        std::string folder;  // as the caller gave it
        Time at{};           // when it was recorded

        bool operator==(const Record&) const = default;
    };

    // Where a session started.
    struct Lookup {
        enum class Kind { found, conflicting, missing };

        Kind kind = Kind::missing;
        // `found`: the one folder; `conflicting`: every folder, in the order the index found them.
        std::vector<std::string> folders;

        static Lookup found(std::string folder) { return {Kind::found, {std::move(folder)}}; }
        static Lookup conflicting(std::vector<std::string> folders) { return {Kind::conflicting, std::move(folders)}; }
        static Lookup missing() { return {}; }

        bool operator==(const Lookup&) const = default;
    };

    using Records = std::map<std::string, Record>;

    explicit SessionFolders(const ZumbrelPaths& paths);

    const JSONDocument<Records>& document() const { return document_; }
    const SessionIndex& index() const { return index_; }

    // Records the launch folder of a session unless one is recorded already. Passes the store's
    // errors on.
    void record(Provider provider, std::string_view session, const std::string& folder, Time at) const;

    // The recorded folder of the session; else the folders its conversation files name: one is
    // recorded (at `now`, a failure of that write ignored) and found, several conflict, none is
    // missing. A document that cannot be read is passed on as the store's error.
    Lookup origin(Provider provider, std::string_view session, Time now) const;

    static std::string key(Provider provider, std::string_view session);

private:
    static void insert(Records& records, const std::string& key, Record record);

    JSONDocument<Records> document_;
    SessionIndex index_;
};

void to_json(Json& j, const SessionFolders::Record& v);
void from_json(const Json& j, SessionFolders::Record& v);

}  // namespace zumbrel
