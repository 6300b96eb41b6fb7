#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// Where the command-line helper last found `zumbrel` on its own PATH, with the fingerprint of the
// user's shell start-up files at that moment: the state document "cli-path". The helper records
// it on its runs; the app trusts it only while the fingerprint still matches.
struct CLIPathLog {
    // The stored record.
    struct Entry {
        // The first executable `zumbrel` on the helper's PATH, every symbolic link resolved.
        std::optional<std::string> found;
        // The start-up fingerprint computed at the same moment.
        std::optional<std::string> shells;

        bool operator==(const Entry&) const = default;
    };

    // The stored record as the app uses it.
    struct Observation {
        std::optional<std::filesystem::path> found;
        std::optional<std::string> shells;

        bool operator==(const Observation&) const = default;
    };

    JSONDocument<Entry> document;
    // The home folder whose start-up files are fingerprinted (the real user's).
    std::filesystem::path home;

    CLIPathLog(const ZumbrelPaths& paths, std::filesystem::path home);

    // The stored observation; one with neither value when the document is missing, unreadable or
    // corrupt. Never fails.
    Observation observation() const;
    std::optional<std::filesystem::path> found() const { return observation().found; }

    // Records where `zumbrel` is found on `path` (a PATH value; none counts as empty) and the
    // current fingerprint, writing only when that differs from what is stored. Never fails: a lock,
    // read or write failure is dropped.
    void observe(const std::optional<std::string>& path) const;
};

void to_json(Json& j, const CLIPathLog::Entry& v);
void from_json(const Json& j, CLIPathLog::Entry& v);

}  // namespace zumbrel
