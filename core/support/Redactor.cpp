#include "core/support/Redactor.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "core/platform/Unicode.hpp"
#include "core/support/CredentialPattern.hpp"
#include "core/support/Redaction.hpp"

namespace zumbrel {

namespace {

constexpr std::string_view redactedMarker = "[redacted]";
constexpr std::string_view pathMarker = "<path>";
constexpr std::string_view projectMarker = "<project>";

struct Rule {
    Regex pattern;
    std::string_view replacement;
};

// A credential's body that ends where any credential begins, the cleaner's or these rules'.
std::string body(std::string_view characters, int minimum) {
    return credential::body(characters, minimum, credential::Known::cleanedOrRuled);
}

// Token, address and identifier forms, replaced in this order after the home folders. The
// replacements hold no "$", so they are inserted literally. A credential's prefix stands at a word
// boundary, or just after the previous match (a run of glued credentials of one form goes in one
// pass).
const std::array<Rule, 9>& rules() {
    static const std::array<Rule, 9> all = {{
        // Bearer credentials, any case; always written back with a capital B.
        {Regex(R"((?:\b|\G)(?i:bearer)\s+)" + body("[A-Za-z0-9._~+/=-]", 1)), "Bearer [redacted]"},
        // Dashed secret, publishable and restricted API keys.
        {Regex(R"((?:\b|\G)(?:sk|pk|rk)-)" + body("[A-Za-z0-9_-]", 8)), redactedMarker},
        // GitHub classic tokens (personal, OAuth, user-to-server, server-to-server, refresh) and
        // fine-grained personal access tokens.
        {Regex(R"((?:\b|\G)(?:gh[pousr]_)" + body("[A-Za-z0-9]", 16) + "|github_pat_" + body("[A-Za-z0-9_]", 16) + ")"),
         redactedMarker},
        // Slack tokens.
        {Regex(R"((?:\b|\G)xox[abprs]-)" + body("[A-Za-z0-9-]", 8)), redactedMarker},
        // JSON web tokens: a Base64url JSON header, a payload and an optional signature.
        {Regex(R"((?:\b|\G)eyJ[A-Za-z0-9_-]{8,}\.)" + body("[A-Za-z0-9_-]", 8) + R"((?:\.)" +
               body("[A-Za-z0-9_-]", 1) + ")?"),
         redactedMarker},
        // E-mail addresses, replaced by a fixed address on a domain reserved for examples that no
        // later rule changes again.
        {Regex(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"), "user@example.com"},
        // UUIDs.
        {Regex(R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)"), "<id>"},
        // Account identifiers.
        {Regex(R"(\buser-[A-Za-z0-9]{8,}\b)"), "user-<id>"},
        // Long token-like runs with at least one digit, ending at a word boundary or where a
        // credential glued to them begins.
        {Regex(R"(\b(?=[A-Za-z0-9+_=-]*[0-9]))" + body("[A-Za-z0-9+_=-]", 32) + R"((?:\b|(?=)" +
               credential::start(credential::Known::cleanedOrRuled) + "))"),
         redactedMarker},
    }};
    return all;
}

// The rules applied until a pass changes nothing: a credential glued to the end of another stands
// at a word boundary only once the other is replaced, maybe by a later rule. Each pass that
// changes something replaces a credential or more (no rule reaches into what a rule wrote), so
// passes settle; a text that has not settled within these many is kept as nothing, rather than
// risking a credential.
constexpr int maxRulePasses = 8;

std::string applyRules(std::string text) {
    for (int pass = 0; pass < maxRulePasses; ++pass) {
        std::string next = text;
        for (const auto& rule : rules()) next = rule.pattern.replaceAll(next, rule.replacement);
        if (next == text) return text;
        text = std::move(next);
    }
    return std::string(redactedMarker);
}

// Folders whose contents belong to a user: macOS's and this platform's. "/run/media" comes before
// any shorter entry it could share a start with.
constexpr std::array<std::string_view, 8> userFolderStarts = {
    "~", "/Users", "/Volumes", "/home", "/root", "/media", "/mnt", "/run/media",
};

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The byte length of the UTF-8 sequence that starts with `lead` (the text is valid UTF-8).
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    return 4;
}

// The scalar at `pos` and its length in bytes.
std::pair<char32_t, std::size_t> scalarAt(std::string_view text, std::size_t pos) {
    const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[pos])), text.size() - pos);
    const std::u32string decoded = unicode::decode(text.substr(pos, length));
    return {decoded.empty() ? U'\uFFFD' : decoded.front(), length};
}

// Characters that end a path where it stands in a text (the path rule stops at them too).
bool isAsciiPathEnd(char c) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
    constexpr std::string_view ends = "'\"`,;:)]";
    return ends.find(c) != std::string_view::npos;
}

// A character that cannot continue a file name as text writes one: white space, control
// characters, quotes and the punctuation that follows a path in prose, code or lists.
bool endsName(std::string_view text, std::size_t pos, std::size_t nameStart) {
    const char c = text[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
        if (isAsciiPathEnd(c)) return true;
        constexpr std::string_view closers = "}>|&<\\";
        return closers.find(c) != std::string_view::npos;
    }
    const auto [scalar, length] = scalarAt(text, pos);
    if (unicode::isWhitespace(scalar) || unicode::isControl(scalar)) return true;
    if (unicode::isLetter(scalar) || unicode::isNumber(scalar)) return false;
    // Other symbols and punctuation (curly quotes, dashes) end the name unless they join the
    // name's last character (a combining accent, a joiner).
    const std::string_view before = text.substr(nameStart, pos - nameStart);
    const std::string_view with = text.substr(nameStart, pos + length - nameStart);
    return unicode::graphemeCount(with) > unicode::graphemeCount(before);
}

// Whether a name that ends at `pos` ends at a path boundary: the end of the text, a "/", a
// character that cannot continue a file name, or sentence punctuation followed by one of those.
bool atPathBoundary(std::string_view text, std::size_t pos, std::size_t nameStart) {
    if (pos == text.size() || text[pos] == '/') return true;
    std::size_t after = pos;
    while (after < text.size() && (text[after] == '.' || text[after] == '!' || text[after] == '?')) ++after;
    if (after > pos) return after == text.size() || endsName(text, after, nameStart);
    return endsName(text, pos, nameStart);
}

// A dashed folder name ends where a path component could: the same boundaries, or a "-" (which
// stands for any separator inside the name).
bool atDashedBoundary(std::string_view text, std::size_t pos, std::size_t nameStart) {
    return (pos < text.size() && text[pos] == '-') || atPathBoundary(text, pos, nameStart);
}

// A dashed folder name starts a path component: it is not glued to a preceding name.
bool startsDashedName(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    const char c = text[pos - 1];
    return !(isAsciiAlnum(c) || c == '-' || c == '_' || c == '.');
}

// Every occurrence of `needle` that passes `accept(start, end)` replaced by `replacement`,
// left to right, without overlaps.
template <class Accept>
std::string replaceWhere(std::string_view text, std::string_view needle, std::string_view replacement,
                         Accept&& accept) {
    if (needle.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t found = text.find(needle, from);
        if (found == std::string_view::npos) break;
        const std::size_t end = found + needle.size();
        if (accept(found, end)) {
            out.append(text.substr(copied, found - copied));
            out.append(replacement);
            copied = end;
            from = end;
        } else {
            from = found + 1;
        }
    }
    out.append(text.substr(copied));
    return out;
}

std::string replaceLiteral(std::string_view text, std::string_view needle, std::string_view replacement) {
    return replaceWhere(text, needle, replacement, [](std::size_t, std::size_t) { return true; });
}

std::string replaceAtPathBoundary(std::string_view text, std::string_view path, std::string_view replacement) {
    return replaceWhere(text, path, replacement, [&](std::size_t start, std::size_t end) {
        return atPathBoundary(text, end, start);
    });
}

std::string replaceDashed(std::string_view text, std::string_view dashed, std::string_view replacement) {
    return replaceWhere(text, dashed, replacement, [&](std::size_t start, std::size_t end) {
        return startsDashedName(text, start) && atDashedBoundary(text, end, start);
    });
}

bool isKeptFolder(std::string_view path) {
    for (std::string_view own : Redactor::ownFolders) {
        if (path == own) return true;
        if (path.size() > own.size() && path.starts_with(own) && path[own.size()] == '/') return true;
    }
    return false;
}

// The length of the user-folder prefix ("~/", "/Users/", ...) that starts at `pos`, or 0.
std::size_t userFolderPrefixAt(std::string_view text, std::size_t pos) {
    for (std::string_view start : userFolderStarts) {
        const std::string_view rest = text.substr(pos);
        if (rest.size() > start.size() && rest.starts_with(start) && rest[start.size()] == '/')
            return start.size() + 1;
    }
    return 0;
}

// The byte just past a path that runs from `pos`: up to white space or a character of
// isAsciiPathEnd.
std::size_t pathEnd(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (isAsciiPathEnd(c)) break;
            ++pos;
        } else {
            const auto [scalar, length] = scalarAt(text, pos);
            if (unicode::isWhitespace(scalar)) break;
            pos += length;
        }
    }
    return pos;
}

// Paths in user folders written as "<path>", except those in the tools' and Zumbrel's own
// folders.
std::string replaceUserPaths(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t prefix = userFolderPrefixAt(text, pos);
        const std::size_t end = prefix ? pathEnd(text, pos + prefix) : pos;
        if (end == pos + prefix) {  // no user-folder path here (or nothing after its "/")
            out.push_back(text[pos]);
            ++pos;
            continue;
        }
        const std::string_view path = text.substr(pos, end - pos);
        if (isKeptFolder(path)) out.append(path);
        else out.append(pathMarker);
        pos = end;
    }
    return out;
}

// The term as a pattern that matches it literally: every ASCII character other than a letter or
// digit escaped.
std::string escapedPattern(std::string_view term) {
    std::string out;
    for (char c : term) {
        if (static_cast<unsigned char>(c) < 0x80 && !isAsciiAlnum(c)) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::size_t characters(const std::string& text) {
    return unicode::graphemeCount(text);
}

// Entries of at least `minimum` characters, without duplicates, longest first.
std::vector<std::string> prepared(std::vector<std::string> entries, std::size_t minimum) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (auto& entry : entries) {
        if (characters(entry) < minimum || !seen.insert(entry).second) continue;
        kept.push_back(std::move(entry));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
        return characters(a) > characters(b);
    });
    return kept;
}

// Entries as valid UTF-8, the form in which they appear in a cleaned text.
std::vector<std::string> sanitized(std::vector<std::string> entries) {
    for (auto& entry : entries) entry = unicode::sanitize(entry);
    return entries;
}

std::string processHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace

Redactor::Redactor(std::vector<std::string> homes, std::vector<std::string> privateTerms,
                   std::vector<std::string> privatePaths) {
    // The trailing slash goes before the length check, so that neither "/" nor "//" can become a
    // home and every slash be written as "~".
    homes = sanitized(std::move(homes));
    for (auto& home : homes)
        if (home.ends_with('/')) home.pop_back();
    homes_ = prepared(std::move(homes), 2);
    privateTerms_ = prepared(sanitized(std::move(privateTerms)), 4);
    privatePaths_ = prepared(sanitized(std::move(privatePaths)), 2);
    for (const auto& term : privateTerms_)
        termPatterns_.emplace_back("(?<![A-Za-z0-9_-])" + escapedPattern(term) + "(?![A-Za-z0-9_-])");
}

std::vector<std::string> Redactor::defaultHomes(const RealUser& user) {
    return {user.home.string(), processHome()};
}

std::string Redactor::dashedForm(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    unicode::forEachScalar(path, [&](char32_t c) {
        if (c < 0x80 && isAsciiAlnum(static_cast<char>(c))) out.push_back(static_cast<char>(c));
        else out.append(c > 0xFFFF ? "--" : "-");
    });
    return out;
}

std::string Redactor::text(std::string_view input) const {
    try {
        return redact(input);
    } catch (const RegexError&) {
        // The engine gave up (a resource limit): keep nothing rather than risk keeping a secret.
        return std::string(redactedMarker);
    }
}

std::string Redactor::freeText(std::string_view input) const {
    try {
        return redactFree(input);
    } catch (const RegexError&) {
        return std::string(redactedMarker);
    }
}

std::string Redactor::redact(std::string_view input) const {
    std::string result = Redaction::cleanBeforeRules(input);
    // A home is a whole path: /Users/ann is not rewritten inside /Users/anna.
    for (const auto& home : homes_) result = replaceAtPathBoundary(result, home, "~");
    // Claude Code names its per-folder records after the folder's dashed path.
    for (const auto& home : homes_) {
        const std::string dashed = dashedForm(home);
        if (dashed != home) result = replaceDashed(result, dashed, "~");
    }
    return applyRules(std::move(result));
}

std::string Redactor::redactFree(std::string_view input) const {
    std::string result(input);
    for (const auto& path : privatePaths_) {
        result = replaceLiteral(result, path, pathMarker);
        if (path.starts_with('~')) continue;
        const std::string dashed = dashedForm(path);
        if (dashed != path) result = replaceDashed(result, dashed, pathMarker);
    }
    result = redact(result);
    // Folders under a home only take their "~/" form in the step before.
    for (const auto& path : privatePaths_) {
        if (!path.starts_with("~/")) continue;
        result = replaceLiteral(result, path, pathMarker);
        result = replaceDashed(result, "~" + dashedForm(std::string_view(path).substr(1)), pathMarker);
    }
    result = replaceUserPaths(result);
    for (const auto& pattern : termPatterns_) result = pattern.replaceAll(result, projectMarker);
    return result;
}

Json Redactor::json(const Json& value) const {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = json(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) out.push_back(json(element));
        return out;
    }
    if (value.is_string()) return text(value.get_ref<const std::string&>());
    return value;
}

}  // namespace zumbrel
