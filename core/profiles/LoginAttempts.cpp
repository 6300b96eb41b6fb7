/*
 * Stores how each login attempt ended in one state document, keyed by a random id. Writes go
 * through record, which checks the id, prunes and inserts in a single update; reads go through
 * read, which result wraps for callers that must not see an exception.
 */
#include "core/profiles/LoginAttempts.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/platform/Random.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {

void to_json(Json& j, const LoginAttempts::Entry& v) {
    j = Json::object();
    json::put(j, "result", v.result);
    json::put(j, "at", v.at);
}

void from_json(const Json& j, LoginAttempts::Entry& v) {
    v.result = json::required<LoginAttempts::Result>(j, "result");
    v.at = json::required<Time>(j, "at");
}

// An empty clock is replaced by systemNow, so record can call it without a check.
LoginAttempts::LoginAttempts(const ZumbrelPaths& paths, Clock now)
    : document(StateStore(paths).document<Entries>("login-attempts", [] { return Entries{}; })),
      now(now ? std::move(now) : Clock(systemNow)) {}

std::string LoginAttempts::newID() {
    static constexpr char digits[] = "0123456789abcdef";
    std::array<unsigned char, 8> bytes{};
    random::fill(bytes.data(), bytes.size());
    std::string id;
    id.reserve(16);
    for (const unsigned char byte : bytes) {
        // High half first: byte 0x3f becomes "3f", so eight bytes give the 16 characters isValid
        // demands.
        id.push_back(digits[byte >> 4]);
        id.push_back(digits[byte & 0x0f]);
    }
    return id;
}

bool LoginAttempts::isValid(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void LoginAttempts::record(std::string_view id, Result result) const {
    if (!isValid(id)) return;
    const Time at = now();
    // With one time for both steps, an entry aged exactly 86,400 seconds goes, one aged 86,399
    // stays, and the new one has age zero.
    document.update([&](Entries& entries) {
        // An entry dated in the future has a negative age and is kept.
        std::erase_if(entries, [&](const auto& item) { return at - item.second.at >= maxAge; });
        entries.insert_or_assign(std::string(id), Entry{result, at});
    });
}

std::optional<LoginAttempts::Result> LoginAttempts::read(std::string_view id) const {
    // Age is not checked here, so an expired result is still given until a later record drops it.
    const Entries entries = document.read();
    const auto it = entries.find(std::string(id));
    if (it == entries.end()) return std::nullopt;
    return it->second.result;
}

std::optional<LoginAttempts::Result> LoginAttempts::result(std::string_view id) const noexcept {
    try {
        return read(id);
    } catch (...) {
        // Promised never to fail: whatever went wrong reading, there is no result to give.
        return std::nullopt;
    }
}

}  // namespace zumbrel
