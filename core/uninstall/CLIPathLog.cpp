#include "core/uninstall/CLIPathLog.hpp"

#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/process/CLILocator.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/StoreError.hpp"
#include "core/uninstall/ShellProfiles.hpp"

namespace zumbrel {

namespace {

// The first executable `zumbrel` in the folders of a PATH value, every symbolic link resolved.
std::optional<std::string> firstOnPath(std::string_view path) {
    while (true) {
        const auto colon = path.find(':');
        const auto piece = path.substr(0, colon);
        if (!piece.empty()) {
            const auto candidate = std::filesystem::path(piece) / "zumbrel";
            if (CLILocator::isExecutableFile(candidate)) {
                std::error_code error;
                auto resolved = std::filesystem::canonical(candidate, error);
                // Gone again since the test: take what can still be resolved.
                if (error) resolved = std::filesystem::weakly_canonical(candidate, error);
                if (error) resolved = std::filesystem::absolute(candidate, error).lexically_normal();
                return resolved.string();
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path.remove_prefix(colon + 1);
    }
}

}  // namespace

void to_json(Json& j, const CLIPathLog::Entry& v) {
    j = Json::object();
    json::putOptional(j, "found", v.found);
    json::putOptional(j, "shells", v.shells);
}

void from_json(const Json& j, CLIPathLog::Entry& v) {
    v.found = json::optional<std::string>(j, "found");
    v.shells = json::optional<std::string>(j, "shells");
}

CLIPathLog::CLIPathLog(const ZumbrelPaths& paths, std::filesystem::path home)
    : document(StateStore(paths).document<Entry>("cli-path", [] { return Entry{}; })), home(std::move(home)) {}

CLIPathLog::Observation CLIPathLog::observation() const {
    try {
        const Entry entry = document.read();
        Observation observation;
        if (entry.found) observation.found = std::filesystem::path(*entry.found);
        observation.shells = entry.shells;
        return observation;
    } catch (const StoreError&) {
        // Nothing readable observed yet: as if nothing had been.
        return Observation{};
    }
}

void CLIPathLog::observe(const std::optional<std::string>& path) const {
    try {
        const Entry current{firstOnPath(path.value_or("")), ShellProfiles::fingerprint(home)};
        try {
            if (document.read() == current) return;
        } catch (const StoreError&) {
            // Unreadable or corrupt: replaced below, since the new entry owes nothing to the old.
        }
        // The entry is written whole, so a corrupt document is replaced instead of blocking every
        // later observation.
        document.replace(current);
    } catch (const std::exception&) {
        // The observation is a hint; losing one, whatever stopped it, costs only a login-shell
        // lookup later.
    }
}

}  // namespace zumbrel
