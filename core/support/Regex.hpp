#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Error.hpp"

namespace zumbrel {

// A pattern that does not compile, or a match that the engine gave up on (resource limits).
class RegexError : public Error {
public:
    using Error::Error;
};

// One successful search: group 0 is the whole match; a group that took no part is empty.
struct RegexMatch {
    std::vector<std::optional<std::string>> groups;

    const std::string& text() const { return *groups.front(); }
};

// A compiled regular expression (PCRE2 syntax, UTF and Unicode-property mode: \s, \w and \d are
// Unicode-aware; inline flags such as (?i) work). Compiled once at construction; afterwards it is
// immutable, cheap to copy and may be used from any number of threads at once.
//
// Texts are UTF-8. Ill-formed UTF-8 never makes a call fail: such a text is matched as if each
// ill-formed sequence were U+FFFD, and `replaceAll` returns it that way.
class Regex {
public:
    // Fails with RegexError when the pattern does not compile.
    explicit Regex(std::string_view pattern);

    // Whether the whole text matches (as if the pattern were anchored at both ends; a final
    // newline is not skipped the way `$` skips it).
    bool matches(std::string_view text) const;
    // The first match anywhere in the text.
    std::optional<RegexMatch> search(std::string_view text) const;
    // Every non-overlapping match replaced by the template, in which $1, ${name} and $$ are
    // expanded. Fails with RegexError when the template names a group the pattern lacks.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace zumbrel
