#include "core/sessions/SessionIndex.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/platform/Files.hpp"
#include "core/platform/Unicode.hpp"
#include "core/store/PathMatcher.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t titleLength = 70;
constexpr std::size_t sessionIDLength = 128;

// The date a file whose modification time cannot be read sorts by: before any real file
// (0001-01-01T00:00:00Z).
const Time distantPast{std::chrono::seconds{-62135596800LL}};

const std::string* stringMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

const Json* objectMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) return nullptr;
    return &*it;
}

const Json* anyMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isTrue(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool hasString(const Json& object, std::string_view key, std::string_view value) {
    const std::string* text = stringMember(object, key);
    return text && *text == value;
}

bool isASCIIAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The names in a folder, in the order the file system lists them (hidden ones included); none
// when it cannot be listed.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        names.push_back(it->path().filename().string());
    }
    return names;
}

// Every entry below `root` at any depth, depth first in listing order, each folder's entries
// right after the folder itself. Symbolic links are listed but not followed; a folder that
// cannot be opened is passed over.
template <class Visit>
void walk(const fs::path& root, Visit&& visit) {
    std::error_code error;
    std::vector<fs::directory_iterator> stack;
    fs::directory_iterator first(root, error);
    if (error) return;
    stack.push_back(std::move(first));
    while (!stack.empty()) {
        fs::directory_iterator& it = stack.back();
        if (it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *it;
        it.increment(error);
        if (error) {
            // The rest of this folder cannot be listed.
            it = fs::directory_iterator();
            error.clear();
        }
        visit(entry.path());
        std::error_code statusError;
        if (entry.symlink_status(statusError).type() == fs::file_type::directory && !statusError) {
            std::error_code openError;
            fs::directory_iterator child(entry.path(), openError);
            if (!openError) stack.push_back(std::move(child));
        }
    }
}

// The first `headBytes` bytes of a regular file (a symbolic link is not followed, a named pipe
// is not waited on); empty when it is anything else or cannot be opened or read.
std::string head(const fs::path& file, std::size_t headBytes) {
    const auto status = files::lstatOf(file);
    if (!status || !S_ISREG(status->st_mode)) return {};
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return {};
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return {};
    std::string bytes(headBytes, '\0');
    std::size_t have = 0;
    while (have < headBytes) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, headBytes - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace

bool SessionIndex::isSafeSessionID(std::string_view session) {
    if (session.empty() || session.size() > sessionIDLength) return false;
    return std::all_of(session.begin(), session.end(),
                       [](char c) { return isASCIIAlphanumeric(c) || c == '-' || c == '_'; });
}

void SessionIndex::lines(const fs::path& file, const std::function<bool(const Json&)>& line) const {
    const std::string bytes = head(file, headBytes);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) {
            // A line that is not JSON (the last one when the byte limit cut it) is passed over.
            const Json parsed = json::parseOrDiscarded(std::string_view(bytes).substr(start, end - start));
            if (parsed.is_object() && !line(parsed)) return;
        }
        start = end + 1;
    }
}

Time SessionIndex::modified(const fs::path& file) {
    const auto status = files::lstatOf(file);
    if (!status) return distantPast;
    using namespace std::chrono;
    const auto since = seconds{status->st_mtim.tv_sec} + duration_cast<microseconds>(nanoseconds{status->st_mtim.tv_nsec});
    return Time{since};
}

std::string SessionIndex::normalize(std::string_view folder) {
    return PathMatcher::normalizeLiteral(folder);
}

std::string SessionIndex::claudeFolderName(std::string_view folder) {
    const std::string text = unicode::sanitize(folder);
    std::string name;
    name.reserve(text.size());
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // Each byte is a character of its own, except CR LF, which is one.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (isASCIIAlphanumeric(text[i])) {
                name.push_back(text[i]);
                continue;
            }
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            name.push_back('-');
        }
        return name;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        // The first character of what is left, looked for in a window of the text that holds at
        // least the whole scalar after it, since that scalar decides where the character ends.
        std::size_t window = 64;
        std::string cluster;
        for (;;) {
            const std::string_view part = rest.substr(0, std::min(window, rest.size()));
            cluster = unicode::graphemePrefix(part, 1);
            if (part.size() == rest.size() || cluster.size() + 4 <= part.size()) break;
            window *= 2;
        }
        if (cluster.empty()) break;
        name.push_back(cluster.size() == 1 && isASCIIAlphanumeric(cluster[0]) ? cluster[0] : '-');
        rest.remove_prefix(std::min(cluster.size(), rest.size()));
    }
    return name;
}

std::optional<std::string> SessionIndex::text(const Json* content) {
    if (!content) return std::nullopt;
    if (content->is_string()) return content->get<std::string>();
    if (!content->is_array()) return std::nullopt;
    std::optional<std::string> joined;
    for (const Json& element : *content) {
        if (!element.is_object()) continue;
        const std::string* part = stringMember(element, "text");
        if (!part) continue;
        if (joined)
            *joined += " " + *part;
        else
            joined = *part;
    }
    return joined;
}

std::string SessionIndex::clean(std::string_view text) {
    std::u32string words;
    words.reserve(text.size());
    bool gap = false;
    for (char32_t c : unicode::decode(text)) {
        if (unicode::isControl(c) || unicode::isFormat(c)) c = U' ';
        if (unicode::isWhitespace(c)) {
            gap = !words.empty();
            continue;
        }
        if (gap) words.push_back(U' ');
        gap = false;
        words.push_back(c);
    }
    std::string title = unicode::encode(words);
    if (unicode::graphemeCount(title) > titleLength) title = unicode::graphemePrefix(title, titleLength - 1) + "\u2026";
    // Titles are printed on a terminal: nothing in them may drive it.
    return TerminalText::clean(title);
}

std::vector<SessionSummary> SessionIndex::sessions(Provider provider, std::string_view folder,
                                                   std::size_t limit) const {
    const std::string normalized = normalize(folder);
    std::vector<SessionSummary> summaries;
    switch (provider) {
        case Provider::claude:
            summaries = claude(normalized);
            break;
        case Provider::codex:
            summaries = codex(normalized);
            break;
        case Provider::antigravity:
            break;
    }
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const SessionSummary& a, const SessionSummary& b) { return a.modified > b.modified; });
    if (summaries.size() > limit) summaries.resize(limit);
    return summaries;
}

std::vector<SessionSummary> SessionIndex::claude(const std::string& folder) const {
    const fs::path project = hub.root(Provider::claude) / "projects" / claudeFolderName(folder);
    std::vector<SessionSummary> summaries;
    for (const std::string& name : listing(project)) {
        if (!name.ends_with(".jsonl")) continue;
        const fs::path file = project / name;
        std::optional<std::string> id, workingFolder, title;
        bool sidechain = false;
        lines(file, [&](const Json& line) {
            if (isTrue(line, "isSidechain")) {
                sidechain = true;
                return false;
            }
            if (!id)
                if (const std::string* value = stringMember(line, "sessionId")) id = *value;
            if (!workingFolder)
                if (const std::string* value = stringMember(line, "cwd")) workingFolder = *value;
            if (!title && hasString(line, "type", "user"))
                if (const Json* message = objectMember(line, "message")) title = text(anyMember(*message, "content"));
            return !(id && workingFolder && title);
        });
        if (sidechain || !id || !workingFolder) continue;
        if (normalize(*workingFolder) != folder) continue;
        summaries.push_back({*id, title ? std::optional(clean(*title)) : std::nullopt, modified(file)});
    }
    return summaries;
}

std::vector<SessionSummary> SessionIndex::codex(const std::string& folder) const {
    std::vector<SessionSummary> summaries;
    walk(hub.root(Provider::codex) / "sessions", [&](const fs::path& file) {
        const std::string name = file.filename().string();
        if (!name.starts_with("rollout-") || !name.ends_with(".jsonl")) return;
        std::optional<std::string> id, title;
        bool inFolder = false;
        bool refused = false;
        lines(file, [&](const Json& line) {
            const Json* payload = objectMember(line, "payload");
            if (hasString(line, "type", "session_meta")) {
                if (!payload) {
                    refused = true;
                    return false;
                }
                const std::string* value = stringMember(*payload, "id");
                id = value ? std::optional(*value) : std::nullopt;
                const std::string* cwd = stringMember(*payload, "cwd");
                if (!cwd || normalize(*cwd) != folder) {
                    refused = true;
                    return false;
                }
                inFolder = true;
                return true;
            }
            if (hasString(line, "type", "event_msg") && payload && hasString(*payload, "type", "user_message")) {
                title = text(anyMember(*payload, "message"));
                return false;
            }
            return true;
        });
        if (refused || !id || !inFolder) return;
        summaries.push_back({*id, title ? std::optional(clean(*title)) : std::nullopt, modified(file)});
    });
    return summaries;
}

std::vector<std::string> SessionIndex::creationFolders(Provider provider, std::string_view session) const {
    std::vector<std::string> folders;
    if (!isSafeSessionID(session)) return folders;
    const auto add = [&](const std::string& workingFolder) {
        std::string canonical = PathMatcher::normalize(workingFolder, hub.paths().user());
        if (std::find(folders.begin(), folders.end(), canonical) == folders.end())
            folders.push_back(std::move(canonical));
    };
    const std::string fileName = std::string(session) + ".jsonl";
    switch (provider) {
        case Provider::claude: {
            const fs::path projects = hub.root(Provider::claude) / "projects";
            for (const std::string& entry : listing(projects)) {
                lines(projects / entry / fileName, [&](const Json& line) {
                    const std::string* cwd = stringMember(line, "cwd");
                    if (!cwd) return true;
                    if (!isTrue(line, "isSidechain")) add(*cwd);
                    return false;
                });
            }
            break;
        }
        case Provider::codex:
            walk(hub.root(Provider::codex) / "sessions", [&](const fs::path& file) {
                const std::string name = file.filename().string();
                if (!name.starts_with("rollout-") || !name.ends_with(fileName)) return;
                lines(file, [&](const Json& line) {
                    if (!hasString(line, "type", "session_meta")) return true;
                    const Json* payload = objectMember(line, "payload");
                    if (payload && hasString(*payload, "id", session))
                        if (const std::string* cwd = stringMember(*payload, "cwd")) add(*cwd);
                    return false;
                });
            });
            break;
        case Provider::antigravity:
            break;
    }
    return folders;
}

}  // namespace zumbrel
