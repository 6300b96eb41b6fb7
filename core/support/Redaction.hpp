#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zumbrel {

// The one scrubber for text that may hold credentials (tool output, server messages) before it is
// kept, shown or sent: known credential forms and key assignments are replaced by "[redacted]",
// and the text is cut to `limit` characters. Pure; callable from any thread.
struct Redaction {
    // Characters (grapheme clusters) kept by `clean`.
    static constexpr std::size_t limit = 4000;

    // The text scrubbed of credentials and cut to `limit` characters. Never fails; ill-formed
    // UTF-8 comes back as U+FFFD.
    static std::string clean(std::string_view text);

    // `clean` for a text that the redactor's own credential rules go through next: a credential's
    // body also ends where one that only those rules know begins, and a credential those rules
    // take at a length this does not is left to them, so that they find every credential whole.
    static std::string cleanBeforeRules(std::string_view text);

    // A short label from a tool (such as where an API key came from): the text when it is 1 to 40
    // letters, digits, "_", "." or "-" and `clean` leaves it unchanged; "[redacted]" otherwise.
    static std::string source(std::string_view text);
};

}  // namespace zumbrel
