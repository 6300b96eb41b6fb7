#include "core/support/Redaction.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/platform/Unicode.hpp"
#include "core/support/CredentialPattern.hpp"
#include "core/support/Regex.hpp"

namespace zumbrel {

namespace {

constexpr std::string_view marker = "[redacted]";

// Credentials are scrubbed before the text is cut, so that one straddling the cut is still seen
// whole. Scrubbing looks at this many bytes at most, which holds `Redaction::limit` characters of
// any ordinary text many times over and bounds the work on huge inputs.
constexpr std::size_t scanBytes = 64 * 1024;

// The credential forms, replaced in this order, with bodies that end where a credential of `known`
// begins. Before the redactor's rules (`cleanedOrRuled`), a form is left to them where they take
// it at a length the cleaner does not.
std::array<Regex, 9> makeForms(credential::Known known) {
    const bool beforeRules = known == credential::Known::cleanedOrRuled;
    const std::string edge(beforeRules ? credential::edge : "");
    const auto body = [&](std::string_view characters, int minimum, int leftFrom) {
        return credential::body(characters, minimum, known, beforeRules ? leftFrom : minimum);
    };
    return {
        // Secret API keys: "sk-" not glued to a preceding word, unless that word is a key just
        // replaced (a run of glued keys goes in one pass).
        Regex(edge + R"((?:(?<![A-Za-z0-9_-])|\G)sk-)" + body("[A-Za-z0-9_-]", 12, 8)),
        // Bearer credentials, any case; a value is letters, digits and "-._~+/", then "=" padding.
        Regex(edge + R"((?i:bearer)\s+)" + body("[A-Za-z0-9._~+/=-]", 12, 1)),
        // JSON web tokens: a Base64url JSON header, payload and signature. Before the rules, which
        // also take a token of two parts, a two-part token glued to another reads as one whose
        // payload holds the other's header: the dotted parts that follow are taken along.
        Regex(edge + R"(eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.)" + body(R"([A-Za-z0-9_\-])", 8, 1) +
              (beforeRules ? R"((?:\.)" + body(R"([A-Za-z0-9_\-])", 1, 1) + ")*" : "")),
        // GitHub classic tokens (personal, OAuth, user-to-server, server-to-server, refresh).
        Regex(edge + "gh[pousr]_" + body("[A-Za-z0-9]", 20, 16)),
        // GitHub fine-grained personal access tokens.
        Regex(edge + "github_pat_" + body("[A-Za-z0-9_]", 20, 16)),
        // Google OAuth access tokens.
        Regex(R"(ya29\.)" + body(R"([A-Za-z0-9_.\-])", 20, 20)),
        // Slack tokens (bot, app, user, refresh, configuration).
        Regex(edge + "xox[baprs]-" + body("[A-Za-z0-9-]", 10, 8)),
        // AWS access key ids, long-term and temporary.
        Regex(R"((?:AKIA|ASIA)[A-Z0-9]{16})"),
        // Google API keys.
        Regex("AIza" + body("[A-Za-z0-9_-]", 30, 30)),
    };
}

const std::array<Regex, 9>& credentialForms(credential::Known known) {
    static const std::array<Regex, 9> cleaned = makeForms(credential::Known::cleaned);
    static const std::array<Regex, 9> beforeRules = makeForms(credential::Known::cleanedOrRuled);
    return known == credential::Known::cleaned ? cleaned : beforeRules;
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

std::string scrubOnce(const std::string& text, credential::Known known) {
    std::string result = text;
    for (const Regex& form : credentialForms(known)) result = form.replaceAll(result, marker);
    return assignment().replaceAll(result, R"($1"[redacted]")");
}

std::optional<std::string> scrub(std::string text, credential::Known known) {
    for (int pass = 0; pass < maxScrubPasses; ++pass) {
        std::string next = scrubOnce(text, known);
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

std::string clean(std::string_view text, credential::Known known) {
    try {
        // A text that has not settled within the passes is kept as nothing, like one the engine
        // gave up on (a resource limit): better than risking a credential.
        const std::optional<std::string> scrubbed = scrub(boundedPrefix(text), known);
        return scrubbed ? cut(*scrubbed) : std::string(marker);
    } catch (const RegexError&) {
        return std::string(marker);
    }
}

}  // namespace

std::string Redaction::clean(std::string_view text) {
    return zumbrel::clean(text, credential::Known::cleaned);
}

std::string Redaction::cleanBeforeRules(std::string_view text) {
    return zumbrel::clean(text, credential::Known::cleanedOrRuled);
}

std::string Redaction::source(std::string_view text) {
    if (!sourceLabel().matches(text) || clean(text) != text) return std::string(marker);
    return std::string(text);
}

}  // namespace zumbrel
