/*
 * Builds regular-expression text, and matches nothing itself, from one table of the forms a
 * credential can begin with. start() joins the table into one of two alternations, and body()
 * places that alternation in a negative lookahead before each character, so a body stops where the
 * next credential starts.
 */
#include "core/support/CredentialPattern.hpp"

#include <array>

namespace zumbrel::credential {

namespace {

struct Start {
    std::string_view pattern;
    bool cleaned;  // a form of Redaction::clean; the others are the redactor's rules' only
};

// Each form's shortest body, as the cleaner and as the redactor's rules take it.
constexpr std::array<Start, 16> starts = {{
    {R"(sk-[A-Za-z0-9_-]{12})", true},
    {R"((?:sk|pk|rk)-[A-Za-z0-9_-]{8})", false},
    {R"((?i:bearer)\s+[A-Za-z0-9._~+/=-]{12})", true},
    {R"((?i:bearer)\s+[A-Za-z0-9._~+/=-])", false},
    {R"(eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8})", true},
    {R"(eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8})", false},
    {R"(gh[pousr]_[A-Za-z0-9]{20})", true},
    {R"(gh[pousr]_[A-Za-z0-9]{16})", false},
    {R"(github_pat_[A-Za-z0-9_]{20})", true},
    {R"(github_pat_[A-Za-z0-9_]{16})", false},
    {R"(ya29\.[A-Za-z0-9_.-]{20})", true},
    {R"(xox[baprs]-[A-Za-z0-9-]{10})", true},
    {R"(xox[baprs]-[A-Za-z0-9-]{8})", false},
    {R"((?:AKIA|ASIA)[A-Z0-9]{16})", true},
    {R"(AIza[A-Za-z0-9_-]{30})", true},
    {R"((?i:api[_-]?key|token|secret|password)["']?\s*[:=]\s*(?:"|'|[^\s"',}]{8}))", true},
}};

std::string joined(Known known) {
    std::string pattern;
    for (const Start& start : starts) {
        if (known == Known::cleaned && !start.cleaned) continue;
        // The first form kept opens the group, even if earlier table entries were skipped.
        pattern += pattern.empty() ? "(?:" : "|";
        pattern += start.pattern;
    }
    return pattern + ")";
}

}  // namespace

const std::string& start(Known known) {
    // Both texts are built once, on the first call, so the returned reference stays valid until
    // the program ends.
    static const std::string cleaned = joined(Known::cleaned);
    static const std::string any = joined(Known::cleanedOrRuled);
    return known == Known::cleaned ? cleaned : any;
}

std::string body(std::string_view characters, int minimum, Known known, int leftFrom) {
    const std::string free = "(?:(?!" + start(known) + ")" + std::string(characters) + ")";
    const std::string atLeast = "{" + std::to_string(minimum) + ",}";
    std::string whole = std::string(characters) + atLeast;
    // With minimum 20 and leftFrom 16, 16 to 19 free characters after an edge match nothing, while
    // 15 take the whole run. The pattern must then define the group "edge".
    if (leftFrom < minimum) whole = "(?(<edge>)(?!" + free + "{" + std::to_string(leftFrom) + "}))" + whole;
    return "(?:" + free + atLeast + "|" + whole + ")";
}

std::string body(std::string_view characters, int minimum, Known known) {
    // Equal limits leave the "edge" condition out.
    return body(characters, minimum, known, minimum);
}

}  // namespace zumbrel::credential
