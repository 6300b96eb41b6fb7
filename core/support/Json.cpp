/*
 * Reads and writes JSON text and turns failures into errors that say what went wrong and where.
 * Parsing counts the nesting depth first and only then runs nlohmann's parser, whose exceptions
 * become DecodeError. Writing checks that the numbers are finite before any text is produced. The
 * small helpers for members, cases and messages serve the codec templates, which add the location
 * to an error while it travels outwards.
 */
#include "core/support/Json.hpp"

#include <sstream>

namespace zumbrel::json {

DecodeError::DecodeError(std::string reason) : Error(reason), reason_(std::move(reason)) {}

// Called from the innermost level outwards: "[3]", then "settings", then "profile" gives
// "profile.settings[3]".
void DecodeError::prepend(std::string_view component) {
    if (path_.empty()) {
        path_ = std::string(component);
    } else if (path_.front() == '[') {
        // An index follows its member name without a dot.
        path_ = std::string(component) + path_;
    } else {
        path_ = std::string(component) + "." + path_;
    }
    rebuild();
}

void DecodeError::rebuild() {
    // Built from the bare reason each time, so a longer path replaces the earlier location instead
    // of being added to it.
    message_ = path_.empty() ? reason_ : reason_ + " (at " + path_ + ")";
}

std::string describe(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a truth value";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unknown value";
    }
}

void typeMismatch(std::string_view expected, const Json& found) {
    throw DecodeError("Expected to decode " + std::string(expected) + " but found " + describe(found) +
                      " instead.");
}

void numberDoesNotFit(const Json& j, std::string_view type) {
    throw DecodeError("Parsed JSON number <" + j.dump() + "> does not fit in " + std::string(type) + ".");
}

void invalidEnumText(std::string_view type, std::string_view text) {
    throw DecodeError("Cannot initialize " + std::string(type) + " from invalid String value " +
                      std::string(text));
}

void missingKey(std::string_view key) {
    throw DecodeError("No value associated with key \"" + std::string(key) + "\".");
}

void unknownCase(std::string_view type, std::string_view name) {
    throw DecodeError("Cannot initialize " + std::string(type) + " from unknown case \"" +
                      std::string(name) + "\".");
}

std::string indexComponent(size_t i) {
    return "[" + std::to_string(i) + "]";
}

bool nestsTooDeeply(std::string_view text) {
    int depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        switch (text[at]) {
            case '"':
                // Skip the string: up to the next quote that no backslash escapes.
                for (++at; at < text.size() && text[at] != '"'; ++at) {
                    // Steps over the escaped byte as well, so the quote in "a\"[" does not end the
                    // string and the bracket after it is not counted.
                    if (text[at] == '\\') ++at;
                }
                break;
            case '[':
            case '{':
                // Level 512 is still accepted; the 513th open bracket ends the scan.
                if (++depth > maximumDepth) return true;
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

Json parse(std::string_view text) {
    if (nestsTooDeeply(text))
        throw DecodeError("The data isn't valid JSON: it nests arrays and objects more than " +
                          std::to_string(maximumDepth) + " levels deep.");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // Not only parse errors: a number too large for a double ("1e999") fails as out_of_range.
        // Drop the library's "[json.exception.parse_error.101] " tag; keep where and what.
        std::string what = e.what();
        if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
            what.erase(0, pos + 2);
        throw DecodeError("The data isn't valid JSON: " + what);
    }
}

// The final false turns nlohmann's exceptions off, so text that is not JSON gives the same
// discarded value as text that nests too deeply. Callers have to test is_discarded() before using
// the result.
Json parseOrDiscarded(std::string_view text, const Json::parser_callback_t& callback) {
    if (nestsTooDeeply(text)) return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), callback, false);
}

void requireFinite(const Json& j) {
    if (j.is_number_float()) {
        const double d = j.get<double>();
        if (!std::isfinite(d)) {
            std::ostringstream s;
            s << d;
            throw EncodeError("Unable to encode the number " + s.str() + " directly in JSON.");
        }
    } else if (j.is_structured()) {
        // Iterating an object yields its member values, so one loop serves arrays and objects
        // alike. The first number that is not finite ends the walk.
        for (const auto& e : j) requireFinite(e);
    }
}

std::string dump(const Json& j) {
    requireFinite(j);
    // Text from outside may hold invalid UTF-8; it is written with U+FFFD rather than failing.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Time Codec<Time>::decode(const Json& j) {
    if (!j.is_string()) typeMismatch("Date", j);
    // get_ref throws nlohmann's own type error for anything but a string, which is why the type is
    // tested first.
    const auto& text = j.get_ref<const std::string&>();
    if (auto t = StoredDate::parse(text)) return *t;
    throw DecodeError("Invalid date " + text);
}

const Json& object(const Json& j) {
    if (!j.is_object()) typeMismatch("Dictionary", j);
    return j;
}

// The pointer leads into `obj` and is valid only while that member exists. On a value that is not
// an object, find gives end(), so it would look like a missing member; `required` and `optional`
// therefore pass it through object() first.
const Json* member(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// The payload is a reference into `j`, so `j` must outlive the returned Case; the name is a copy.
Case singleCase(const Json& j) {
    if (!j.is_object()) typeMismatch("Dictionary", j);
    // This also refuses an empty object, for which begin() below would have no member to read.
    if (j.size() != 1) throw DecodeError("Invalid number of keys found, expected one.");
    auto it = j.begin();
    return Case{it.key(), it.value()};
}

Json caseObject(std::string_view name, Json payload) {
    Json out = Json::object();
    out[std::string(name)] = std::move(payload);
    return out;
}

}  // namespace zumbrel::json
