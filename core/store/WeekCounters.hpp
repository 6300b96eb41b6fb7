#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/Provider.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// The anonymous usage counts gathered since the last usage report: the state document
// "usage-week", one JSON object of counter keys and signed 64-bit counts.
//
// The app and the command-line helper both count into it; counting is best effort and happens
// only while the `enabled` check (the usage-sharing switch) allows it. A plain value: it holds no
// open file, so copies may be used from any thread.
class WeekCounters {
public:
    // How a launch picked its account.
    // Stored as "auto", "explicit", "project" and "fallback".
    enum class Chosen { auto_, explicit_, project, fallback };
    // The `Chosen` of a resolution is chosenFromResolution (resolution/ChosenFromResolution.hpp),
    // kept with the resolver's types.

    // The text of a `Chosen`.
    static std::string_view rawValue(Chosen how);
    // The case with exactly that text; none for any other text (the texts are case-sensitive).
    static std::optional<Chosen> chosenFromRawValue(std::string_view text);

    // The name of one counter, the member name in the document.
    struct Key {
        std::string rawValue;

        // "login.started.<tool>": a login started for a profile of the tool.
        static Key loginStarted(Provider provider);
        // "login.failed.<tool>": a login that failed or whose verification failed.
        static Key loginFailed(Provider provider);
        // "toolNotFound.<tool>": a poll that ended because the tool's executable was not found.
        static Key toolNotFound(Provider provider);
        // "uninstallStopped": an uninstall stopped to keep the user's conversations.
        static Key uninstallStopped();
        // "launch.<tool>", "chosen.<how>", "resumePicker", "switch": counted by the helper.
        static Key launch(Provider provider);
        static Key chosen(Chosen how);
        static Key resumePicker();
        static Key switchCommand();

        auto operator<=>(const Key&) const = default;
    };

    // The counts as a map from key text to count.
    using Counts = std::map<std::string, std::int64_t>;

    // Counts only while `enabled` gives true; an empty function counts nothing. Touches no file.
    WeekCounters(const ZumbrelPaths& paths, std::function<bool()> enabled);
    // Counts while the usage-sharing switch of the paths' real user is on.
    explicit WeekCounters(const ZumbrelPaths& paths);

    // <home>/state/usage-week.json
    const std::filesystem::path& url() const { return document_.url; }

    // Adds `amount` to the key's count (a missing key counts as 0; the sum stops at the limits of
    // a 64-bit count) under the document's lock, when `enabled` allows it; otherwise no file is
    // created, read or locked. Never fails: a count that cannot be stored is dropped.
    void add(const Key& key, std::int64_t amount) const noexcept;

    // Every count, read without the lock; empty when the file is missing or cannot be read or
    // decoded.
    Counts read() const noexcept;

    // Deletes the counts: the document file goes, under the document's lock, so an add that is
    // under way when the counts are reported and reset cannot write them back. The ".bak" copy
    // beside it stays and is never read. Nothing happens when there is no file. Fails with
    // FileSystemError when the file cannot be removed and with the lock's errors.
    void reset() const;

private:
    JSONDocument<Counts> document_;
    std::function<bool()> enabled_;
};

namespace json {
template <>
struct EnumText<WeekCounters::Chosen> {
    static constexpr std::string_view type = "WeekCounters.Chosen";
    static constexpr std::array<std::pair<WeekCounters::Chosen, std::string_view>, 4> cases = {{
        {WeekCounters::Chosen::auto_, "auto"},
        {WeekCounters::Chosen::explicit_, "explicit"},
        {WeekCounters::Chosen::project, "project"},
        {WeekCounters::Chosen::fallback, "fallback"},
    }};
};
}  // namespace json

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::WeekCounters::Key> {
    std::size_t operator()(const zumbrel::WeekCounters::Key& key) const noexcept {
        return std::hash<std::string>{}(key.rawValue);
    }
};
