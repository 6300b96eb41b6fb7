#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Provider.hpp"
#include "core/store/SessionHub.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// One conversation as the index lists it.
struct SessionSummary {
    std::string id;                    // the tool's session id
    std::optional<std::string> title;  // the first user message, cleaned; none when the head has none
    Time modified{};                   // the conversation file's modification time

    bool operator==(const SessionSummary&) const = default;
};

// Reads the conversation files that Claude and Codex keep in the session hub, looking only at the
// head of each file (`headBytes`), and answers which conversations were held in a folder and in
// which folders a conversation started. Nothing here fails: a file or folder that cannot be read
// gives fewer results. Antigravity conversations are not indexed.
struct SessionIndex {
    SessionHub hub;
    // How many bytes are read from the start of each conversation file.
    std::size_t headBytes = 65536;

    explicit SessionIndex(SessionHub hub) : hub(std::move(hub)) {}

    // The conversations held in `folder` (symbolic links resolved), newest first, at most `limit`.
    std::vector<SessionSummary> sessions(Provider provider, std::string_view folder, std::size_t limit) const;

    // The canonical folders the conversation `session` was started in, each once, in the order
    // found. Empty for a session id that is not of a safe form (`isSafeSessionID`): such an id
    // never becomes part of a path.
    std::vector<std::string> creationFolders(Provider provider, std::string_view session) const;

    // The name of a working folder's project folder under Claude's "projects": every grapheme
    // cluster that is not a single ASCII letter or digit becomes "-" (/Users/me/my.app gives
    // -Users-me-my-app).
    static std::string claudeFolderName(std::string_view folder);

    // The folder as conversations are compared: absolute, symbolic links resolved, no trailing "/"
    // (except for "/" itself).
    static std::string normalize(std::string_view folder);

    // The text of a message content: a string as it is; of a list, the "text" strings of its
    // elements joined with one space (none when no element has one); none for anything else,
    // including a missing content (nullptr).
    static std::optional<std::string> text(const Json* content);

    // A one-line title: control and format characters become spaces, whitespace runs collapse to
    // one space and the ends are trimmed; more than 70 grapheme clusters are cut to 69 and "…".
    static std::string clean(std::string_view text);

    // 1 to 128 ASCII letters, digits, "-" and "_": the only session ids that are made part of a
    // file path or matched against file names ("." and ".." are excluded by this form).
    static bool isSafeSessionID(std::string_view session);

private:
    // Calls `line` with each JSON object among the newline-separated lines of the file's head, in
    // order, until it returns false. A file that is not a regular file or cannot be opened or
    // read gives no lines.
    void lines(const std::filesystem::path& file, const std::function<bool(const Json&)>& line) const;
    static Time modified(const std::filesystem::path& file);

    std::vector<SessionSummary> claude(const std::string& folder) const;
    std::vector<SessionSummary> codex(const std::string& folder) const;
};

}  // namespace zumbrel
