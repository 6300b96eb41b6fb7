#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/RealUser.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// One domain of application preferences, shared by the app and the command-line helper: the JSON
// object in <folder>/<domain>.json.
//
// Every read reads the file afresh, without a lock and without caching, so a change made by
// another process is seen at once; a missing, unreadable or undecodable file reads as no
// preferences at all. Every change is a read-modify-write under the lock file
// <folder>/<domain>.lock (10 seconds) that replaces the file atomically. A plain value: copies may
// be used from any thread.
class Preferences {
public:
    // The app's domain, which is also its bundle identifier.
    static constexpr std::string_view appDomain = "com.quillspur.zumbrel";

    Preferences(std::filesystem::path folder, std::string domain);

    // The app's domain in <config>/com.quillspur.zumbrel/, where <config> is $XDG_CONFIG_HOME when
    // it is an absolute path and <real home>/.config otherwise.
    static Preferences forApp(const std::map<std::string, std::string>& environment, const RealUser& user);
    // The same with $XDG_CONFIG_HOME from this process's environment.
    static Preferences forAppFromProcess(const RealUser& user);

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& lockFile() const { return lockFile_; }

    // The stored value, as JSON; none when the key is absent or null.
    std::optional<Json> value(std::string_view key) const;
    // The stored value when it has the type asked for; none when absent or of another type.
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    // A whole number that fits (5.0 counts, 5.5 does not).
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    // A stored date text.
    std::optional<Time> date(std::string_view key) const;

    // Stores the value under the key, replacing what was there. A file that cannot be decoded is
    // replaced by one that holds only this key (its bytes stay in the ".bak" copy). Fails with
    // the store's errors (lock time-out, write failure) and with json::EncodeError for a number
    // that is not finite.
    void set(std::string_view key, const Json& value) const;
    void setDate(std::string_view key, Time value) const;
    // Removes the key; nothing is written when it is absent.
    void remove(std::string_view key) const;

private:
    std::filesystem::path file_;
    std::filesystem::path lockFile_;
};

}  // namespace zumbrel
