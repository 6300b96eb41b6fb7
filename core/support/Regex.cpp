#include "core/support/Regex.hpp"

#include <pcre2.h>

#include "core/platform/Unicode.hpp"

namespace zumbrel {

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    ~Compiled() { pcre2_code_free(code); }
};

namespace {

std::string errorText(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

PCRE2_SPTR units(std::string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

// Match data is per call, so that concurrent calls share nothing but the compiled pattern.
struct MatchData {
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!data) throw RegexError("Not enough memory for a regular expression match.");
    }
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data;
};

// Runs a match over text that is valid UTF-8; true on a match, false on none.
bool run(const pcre2_code* code, std::string_view text, uint32_t options, MatchData& match) {
    const int rc = pcre2_match(code, units(text), text.size(), 0, options | PCRE2_NO_UTF_CHECK, match.data,
                               nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) throw RegexError("The regular expression match failed: " + errorText(rc));
    return true;
}

}  // namespace

Regex::Regex(std::string_view pattern) {
    const std::string valid = unicode::sanitize(pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(units(valid), valid.size(), PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code) {
        throw RegexError("The regular expression " + valid + " does not compile: " + errorText(error) +
                         " (at offset " + std::to_string(offset) + ").");
    }
    auto compiled = std::make_shared<Compiled>();
    compiled->code = code;
    compiled_ = std::move(compiled);
}

bool Regex::matches(std::string_view text) const {
    const std::string valid = unicode::sanitize(text);
    MatchData match(compiled_->code);
    return run(compiled_->code, valid, PCRE2_ANCHORED | PCRE2_ENDANCHORED, match);
}

std::optional<RegexMatch> Regex::search(std::string_view text) const {
    const std::string valid = unicode::sanitize(text);
    MatchData match(compiled_->code);
    if (!run(compiled_->code, valid, 0, match)) return std::nullopt;

    uint32_t groupCount = 0;
    pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
    const uint32_t pairs = pcre2_get_ovector_count(match.data);
    RegexMatch result;
    result.groups.resize(groupCount + 1);
    for (uint32_t i = 0; i <= groupCount && i < pairs; ++i) {
        const PCRE2_SIZE begin = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (begin != PCRE2_UNSET && end >= begin) result.groups[i] = valid.substr(begin, end - begin);
    }
    if (!result.groups[0]) result.groups[0] = std::string();  // whole match is always present
    return result;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    const std::string valid = unicode::sanitize(text);
    const std::string replacement = unicode::sanitize(replacementTemplate);
    MatchData match(compiled_->code);
    const uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_UTF_CHECK;

    std::string out(valid.size() + valid.size() / 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute(compiled_->code, units(valid), valid.size(), 0, options, match.data,
                                        nullptr, units(replacement), replacement.size(),
                                        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        if (rc >= 0) {
            out.resize(length);
            return out;
        }
        if (rc != PCRE2_ERROR_NOMEMORY) {
            throw RegexError("The regular expression replacement failed: " + errorText(rc));
        }
        // `length` is now the size needed, the terminating zero included.
        out.assign(length, '\0');
    }
    throw RegexError("The regular expression replacement failed: " + errorText(PCRE2_ERROR_NOMEMORY));
}

}  // namespace zumbrel
