#include "core/support/Redaction.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/platform/Unicode.hpp"
#include "core/support/Regex.hpp"

namespace zumbrel {

namespace {

constexpr std::string_view marker = "[redacted]";

// Credentials are scrubbed before the text is cut, so that one straddling the cut is still seen
// whole. Scrubbing looks at this many bytes at most, which holds `Redaction::limit` characters of
// any ordinary text many times over and bounds the work on huge inputs.
constexpr std::size_t scanBytes = 64 * 1024;

// Where a known credential begins: each form's prefix and enough of its body to be that form,
// and an assignment of a value to a key name. Bodies of credentials end where one of these
// begins, so that a credential glued to the end of another is not cut in two: a body whose
// characters include the next credential's prefix ("ghp_…" and "sk-…", "sk-…" and "Bearer …")
// would otherwise take the prefix and leave the rest of that secret behind, where no form
// recognises it any more. A prefix alone is not enough to end a body: letters such as "AKIA" may
// stand inside a token by chance, and what follows the end must be a credential that is replaced
// in turn.
constexpr std::string_view credentialStart =
    R"((?:sk-[A-Za-z0-9_-]{12})"
    R"(|(?i:bearer)\s+[A-Za-z0-9._~+/=-]{12})"
    R"(|eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8})"
    R"(|gh[pousr]_[A-Za-z0-9]{20})"
    R"(|github_pat_[A-Za-z0-9_]{20})"
    R"(|ya29\.[A-Za-z0-9_.\-]{20})"
    R"(|xox[baprs]-[A-Za-z0-9-]{10})"
    R"(|(?:AKIA|ASIA)[A-Z0-9]{16})"
    R"(|AIza[A-Za-z0-9_-]{30})"
    R"(|(?i:api[_-]?key|token|secret|password)["']?\s*[:=]\s*(?:"|'|[^\s"',}]{8})))";

// A body of at least `minimum` characters of `characters`, ending where another credential
// begins. When another credential begins within the first `minimum` characters, the body takes
// every character of its class instead: ending there would leave the start of this one
// unredacted.
std::string body(std::string_view characters, int minimum) {
    const std::string count = "{" + std::to_string(minimum) + ",}";
    const std::string chars(characters);
    return "(?:(?:(?!" + std::string(credentialStart) + ")" + chars + ")" + count + "|" + chars + count + ")";
}

// Credential forms, replaced in this order.
const std::array<Regex, 9>& credentialForms() {
    static const std::array<Regex, 9> forms = {
        // Secret API keys: "sk-" not glued to a preceding word, unless that word is a key just
        // replaced (a run of glued keys goes in one pass).
        Regex(R"((?:(?<![A-Za-z0-9_-])|\G)sk-)" + body("[A-Za-z0-9_-]", 12)),
        // Bearer credentials, any case; a value is letters, digits and "-._~+/", then "=" padding.
        Regex(R"((?i:bearer)\s+)" + body("[A-Za-z0-9._~+/=-]", 12)),
        // JSON web tokens: a Base64url JSON header, payload and signature.
        Regex(R"(eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.)" + body(R"([A-Za-z0-9_\-])", 8)),
        // GitHub classic tokens (personal, OAuth, user-to-server, server-to-server, refresh).
        Regex("gh[pousr]_" + body("[A-Za-z0-9]", 20)),
        // GitHub fine-grained personal access tokens.
        Regex("github_pat_" + body("[A-Za-z0-9_]", 20)),
        // Google OAuth access tokens.
        Regex(R"(ya29\.)" + body(R"([A-Za-z0-9_.\-])", 20)),
        // Slack tokens (bot, app, user, refresh, configuration).
        Regex("xox[baprs]-" + body("[A-Za-z0-9-]", 10)),
        // AWS access key ids, long-term and temporary.
        Regex(R"((?:AKIA|ASIA)[A-Z0-9]{16})"),
        // Google API keys.
        Regex("AIza" + body("[A-Za-z0-9_-]", 30)),
    };
    return forms;
}

// "api_key": "...", token=..., Secret: ... — the key part is kept, the value replaced.
const Regex& assignment() {
    static const Regex rule(
        R"((?i)((api[_-]?key|token|secret|password)["']?\s*[:=]\s*)("[^"]*"|'[^']*'|[^\s"',}]{8,}))");
    return rule;
}

const Regex& sourceLabel() {
    static const Regex label(R"([A-Za-z0-9_.\-]{1,40})");
    return label;
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// At most `scanBytes` of the text as valid UTF-8. A text that is longer is cut at the last
// character boundary before the bound: the partial sequence and the character the cut may have
// split (a cluster can continue past it) are left out.
std::string boundedPrefix(std::string_view text) {
    if (text.size() <= scanBytes) return unicode::sanitize(text);
    std::size_t cut = scanBytes;
    // A well-formed sequence has at most three continuation bytes; more are ill-formed anyway.
    for (int i = 0; i < 3 && cut > 0 && isContinuationByte(text[cut]); ++i) --cut;
    std::string head = unicode::sanitize(text.substr(0, cut));
    const std::size_t count = unicode::graphemeCount(head);
    if (count > 1) head = unicode::graphemePrefix(head, count - 1);
    return head;
}

// Scrubbing repeats until a pass changes nothing. A marker ends a word, so a secret key glued to a
// credential that a later form replaces ("AKIA…sk-…", "ghp_…sk-…") only meets the boundary rule
// on the next pass. Passes cannot feed each other for ever: brackets are in no credential
// alphabet, so no pattern reaches into a marker, and a quoted marker assigned to a key is replaced
// by itself. The first pass replaces every credential but such keys, the second those (a run of
// glued keys at once), so two passes that change something and one that confirms settle every
// text; the fourth is headroom.
constexpr int maxScrubPasses = 4;

std::string scrubOnce(const std::string& text) {
    std::string result = text;
    for (const Regex& form : credentialForms()) result = form.replaceAll(result, marker);
    return assignment().replaceAll(result, R"($1"[redacted]")");
}

std::optional<std::string> scrub(std::string text) {
    for (int pass = 0; pass < maxScrubPasses; ++pass) {
        std::string next = scrubOnce(text);
        if (next == text) return text;
        text = std::move(next);
    }
    return std::nullopt;
}

// The first `Redaction::limit` characters, never ending inside a marker.
std::string cut(const std::string& text) {
    std::string kept = unicode::graphemePrefix(text, Redaction::limit);
    if (kept.size() < text.size()) {
        // Markers cannot overlap, so at most one straddles the cut.
        const std::size_t from = kept.size() >= marker.size() ? kept.size() - marker.size() + 1 : 0;
        const std::size_t start = text.find(marker, from);
        if (start != std::string::npos && start < kept.size()) kept.resize(start);
    }
    return kept;
}

}  // namespace

std::string Redaction::clean(std::string_view text) {
    try {
        // A text that has not settled within the passes is kept as nothing, like one the engine
        // gave up on (a resource limit): better than risking a credential.
        const std::optional<std::string> scrubbed = scrub(boundedPrefix(text));
        return scrubbed ? cut(*scrubbed) : std::string(marker);
    } catch (const RegexError&) {
        return std::string(marker);
    }
}

std::string Redaction::source(std::string_view text) {
    if (!sourceLabel().matches(text) || clean(text) != text) return std::string(marker);
    return std::string(text);
}

}  // namespace zumbrel
