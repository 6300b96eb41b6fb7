#pragma once

#include <string>
#include <string_view>

// Pattern pieces shared by the credential cleaner (Redaction) and the redactor's rules that run
// after it (Redactor): where a credential begins, and how a credential's body ends there.
namespace zumbrel::credential {

// Which credentials a body ends at.
enum class Known {
    // Those Redaction::clean replaces.
    cleaned,
    // Those and the ones the redactor's rules replace after it: more prefixes, shorter bodies.
    cleanedOrRuled,
};

// Where a credential of `known` begins, as a pattern: each form's prefix and enough of its body
// to be that form, or an assignment of a value to a key name.
const std::string& start(Known known);

// Set before a credential's prefix: records, in the group "edge", that the credential stands where
// the redactor's rules take it, at a word boundary or just after the previous match.
inline constexpr std::string_view edge = R"((?>(?:\b|\G)(?<edge>)|))";

// A credential's body: at least `minimum` characters of the class `characters`, ending where a
// credential of `known` begins. A body whose characters include the next credential's prefix
// ("ghp_…" and "sk-…", "sk-…" and "Bearer …") would otherwise take the prefix and leave the rest
// of that secret behind, where no form recognises it any more. A prefix alone does not end a body
// (letters such as "AKIA" may stand inside a token by chance): what follows the end is a
// credential that is replaced in turn.
//
// When another credential begins within the first `minimum` characters, the body takes every
// character of its class instead: ending there would leave the start of this one unredacted.
// After an `edge`, a body of at least `leftFrom` characters before that credential matches
// nothing instead: the redactor's rules, which take the form from `leftFrom` characters, replace
// both whole.
std::string body(std::string_view characters, int minimum, Known known, int leftFrom);
std::string body(std::string_view characters, int minimum, Known known);

}  // namespace zumbrel::credential
