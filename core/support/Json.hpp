#pragma once

// The one JSON coding layer of the core.
//
// Records provide `to_json(Json&, const T&)` and `from_json(const Json&, T&)` in namespace zumbrel
// (so nlohmann's `get<T>()` and `Json j = value` work too) and build them from the helpers below,
// which read strictly: integers refuse fractions and out-of-range values, a JSON null reads as a
// missing member, optional members are left out when empty, enumerations read only their names.
// Every failure is a `json::DecodeError` whose text says what failed and where.

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/platform/Error.hpp"
#include "core/support/StoredDate.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

using Json = nlohmann::json;

namespace json {

// A document or value that does not have the expected form.
class DecodeError : public Error {
public:
    explicit DecodeError(std::string reason);
    // Adds a member name ("settings") or an index ("[3]") in front of the path.
    void prepend(std::string_view component);
    const std::string& reason() const noexcept { return reason_; }
    const std::string& path() const noexcept { return path_; }

private:
    void rebuild();
    std::string reason_;
    std::string path_;
};

// A value that has no JSON form (a number that is not finite).
class EncodeError : public Error {
public:
    using Error::Error;
};

// The JSON type name used in messages ("a string", "an object", ...).
std::string describe(const Json& j);
[[noreturn]] void typeMismatch(std::string_view expected, const Json& found);

// How many arrays and objects may be open at once in a text that is read. Deeper texts are
// refused before anything is built: the parser would otherwise spend time and memory on every
// level of a hostile text ten megabytes of "[" deep before it found the text unfinished.
inline constexpr int maximumDepth = 512;

// Whether the text opens more than `maximumDepth` arrays and objects at once (brackets inside
// strings do not count). One pass over the bytes that stops at the first level too many. It agrees
// with the parser on every text as far as the text is valid JSON, so the parser never gets deeper
// than the limit; past the point where a text stops being JSON the parser refuses it anyway.
bool nestsTooDeeply(std::string_view text);

// Parses a whole document; invalid JSON and nesting deeper than `maximumDepth` become a
// DecodeError.
Json parse(std::string_view text);

// The same for readers that pass over what they cannot read, optionally with nlohmann's parser
// callback: what `parse` refuses gives a discarded value instead of a failure.
Json parseOrDiscarded(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// Fails with EncodeError when a number anywhere in `j` is not finite: written as JSON it would
// silently become null.
void requireFinite(const Json& j);

// Pretty-printed, keys sorted, slashes unescaped, trailing newline. Fails with EncodeError when a
// number is not finite.
std::string dump(const Json& j);

// ---- Enumerations written as their case names -------------------------------------------------

// Specialise for an enumeration: `static constexpr std::string_view type = "Provider";` and
// `static constexpr std::array<std::pair<E, std::string_view>, N> cases = {...};`
template <class E>
struct EnumText;

template <class E>
concept NamedEnum = requires {
    EnumText<E>::cases;
    EnumText<E>::type;
};

template <NamedEnum E>
constexpr std::string_view enumName(E value) {
    for (const auto& [v, name] : EnumText<E>::cases)
        if (v == value) return name;
    return {};
}

template <NamedEnum E>
constexpr std::optional<E> enumFromName(std::string_view name) {
    for (const auto& [v, n] : EnumText<E>::cases)
        if (n == name) return v;
    return std::nullopt;
}

template <NamedEnum E>
std::vector<E> enumCases() {
    std::vector<E> all;
    for (const auto& [v, n] : EnumText<E>::cases) all.push_back(v);
    return all;
}

[[noreturn]] void invalidEnumText(std::string_view type, std::string_view text);

// ---- Codecs ------------------------------------------------------------------------------------

template <class T>
struct Codec {
    static T decode(const Json& j) {
        T value{};
        from_json(j, value);
        return value;
    }
    static Json encode(const T& value) {
        Json j;
        to_json(j, value);
        return j;
    }
};

template <class T>
T decode(const Json& j) {
    return Codec<T>::decode(j);
}

template <class T>
Json encode(const T& value) {
    return Codec<T>::encode(value);
}

template <>
struct Codec<bool> {
    static bool decode(const Json& j) {
        if (!j.is_boolean()) typeMismatch("Bool", j);
        return j.get<bool>();
    }
    static Json encode(bool v) { return v; }
};

template <>
struct Codec<std::string> {
    static std::string decode(const Json& j) {
        if (!j.is_string()) typeMismatch("String", j);
        return j.get<std::string>();
    }
    static Json encode(const std::string& v) { return v; }
};

[[noreturn]] void numberDoesNotFit(const Json& j, std::string_view type);

template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> {
    static I decode(const Json& j) {
        constexpr std::string_view name = std::is_signed_v<I> ? "Int" : "UInt";
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) numberDoesNotFit(j, name);
            return static_cast<I>(v);
        }
        if (j.is_number_integer()) {
            const auto v = j.get<std::int64_t>();
            if constexpr (std::is_signed_v<I>) {
                if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                    v > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                    numberDoesNotFit(j, name);
            } else {
                if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<I>::max())
                    numberDoesNotFit(j, name);
            }
            return static_cast<I>(v);
        }
        if (j.is_number_float()) {
            const double d = j.get<double>();
            // Whole numbers written with a fraction part (5.0) are accepted; 5.5 is not.
            // The bounds are powers of two, so the comparisons are exact.
            const double lo = static_cast<double>(std::numeric_limits<I>::min());
            const double hi = std::ldexp(1.0, std::numeric_limits<I>::digits);
            if (!std::isfinite(d) || std::trunc(d) != d || d < lo || d >= hi) numberDoesNotFit(j, name);
            return static_cast<I>(d);
        }
        typeMismatch(name, j);
    }
    static Json encode(I v) { return v; }
};

template <>
struct Codec<double> {
    static double decode(const Json& j) {
        if (!j.is_number()) typeMismatch("Double", j);
        return j.get<double>();
    }
    static Json encode(double v) { return v; }
};

// Points in time are stored dates.
template <>
struct Codec<Time> {
    static Time decode(const Json& j);
    static Json encode(Time t) { return StoredDate::format(t); }
};

template <NamedEnum E>
struct Codec<E> {
    static E decode(const Json& j) {
        if (!j.is_string()) typeMismatch("String", j);
        const auto& text = j.get_ref<const std::string&>();
        if (auto v = enumFromName<E>(text)) return *v;
        invalidEnumText(EnumText<E>::type, text);
    }
    static Json encode(E v) { return std::string(enumName(v)); }
};

template <class T>
struct Codec<std::optional<T>> {
    static std::optional<T> decode(const Json& j) {
        if (j.is_null()) return std::nullopt;
        return Codec<T>::decode(j);
    }
    static Json encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Json(nullptr); }
};

// Runs `f`, adding `component` to the path of a DecodeError that comes out of it.
template <class F>
auto at(std::string_view component, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (DecodeError& e) {
        e.prepend(component);
        throw;
    }
}

std::string indexComponent(size_t i);

template <class T>
struct Codec<std::vector<T>> {
    static std::vector<T> decode(const Json& j) {
        if (!j.is_array()) typeMismatch("Array", j);
        std::vector<T> out;
        out.reserve(j.size());
        for (size_t i = 0; i < j.size(); ++i)
            out.push_back(at(indexComponent(i), [&] { return Codec<T>::decode(j[i]); }));
        return out;
    }
    static Json encode(const std::vector<T>& v) {
        Json out = Json::array();
        for (const auto& e : v) out.push_back(Codec<T>::encode(e));
        return out;
    }
};

template <class T>
struct Codec<std::set<T>> {
    static std::set<T> decode(const Json& j) {
        if (!j.is_array()) typeMismatch("Array", j);
        std::set<T> out;
        for (size_t i = 0; i < j.size(); ++i)
            out.insert(at(indexComponent(i), [&] { return Codec<T>::decode(j[i]); }));
        return out;
    }
    static Json encode(const std::set<T>& v) {
        Json out = Json::array();
        for (const auto& e : v) out.push_back(Codec<T>::encode(e));
        return out;
    }
};

// Map keys: texts as they are, named enumerations by name; other key types specialise this.
template <class K>
struct KeyCodec;

template <>
struct KeyCodec<std::string> {
    static std::string decode(const std::string& key) { return key; }
    static std::string encode(const std::string& key) { return key; }
};

template <NamedEnum E>
struct KeyCodec<E> {
    static E decode(const std::string& key) {
        if (auto v = enumFromName<E>(key)) return *v;
        invalidEnumText(EnumText<E>::type, key);
    }
    static std::string encode(E v) { return std::string(enumName(v)); }
};

template <class K, class V>
struct Codec<std::map<K, V>> {
    static std::map<K, V> decode(const Json& j) {
        if (!j.is_object()) typeMismatch("Dictionary", j);
        std::map<K, V> out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            at(it.key(), [&] {
                out.insert_or_assign(KeyCodec<K>::decode(it.key()), Codec<V>::decode(it.value()));
            });
        }
        return out;
    }
    static Json encode(const std::map<K, V>& m) {
        Json out = Json::object();
        for (const auto& [k, v] : m) out[KeyCodec<K>::encode(k)] = Codec<V>::encode(v);
        return out;
    }
};

// ---- Keyed objects -----------------------------------------------------------------------------

// Fails unless `j` is an object.
const Json& object(const Json& j);

// The member, or nullptr when it is missing or null.
const Json* member(const Json& obj, std::string_view key);

[[noreturn]] void missingKey(std::string_view key);

template <class T>
T required(const Json& obj, std::string_view key) {
    const Json* m = member(object(obj), key);
    if (!m) missingKey(key);
    return at(key, [&] { return Codec<T>::decode(*m); });
}

template <class T>
std::optional<T> optional(const Json& obj, std::string_view key) {
    const Json* m = member(object(obj), key);
    if (!m) return std::nullopt;
    return at(key, [&] { return Codec<T>::decode(*m); });
}

template <class T>
T optionalOr(const Json& obj, std::string_view key, T fallback) {
    if (auto v = optional<T>(obj, key)) return std::move(*v);
    return fallback;
}

template <class T>
void put(Json& obj, std::string_view key, const T& value) {
    obj[std::string(key)] = Codec<T>::encode(value);
}

// Leaves the member out when the value is empty.
template <class T>
void putOptional(Json& obj, std::string_view key, const std::optional<T>& value) {
    if (value) obj[std::string(key)] = Codec<T>::encode(*value);
}

// ---- Enumerations with payloads: {"case": {...}} ----------------------------------------------

struct Case {
    std::string name;
    const Json& payload;
};

// The one member of a case object; any other number of members fails with
// "Invalid number of keys found, expected one.".
Case singleCase(const Json& j);

// {"name": payload}; an empty payload object when none is given.
Json caseObject(std::string_view name, Json payload = Json::object());

// {"name": {"_0": value}}
template <class T>
Json caseWithValue(std::string_view name, const T& value) {
    Json payload = Json::object();
    payload["_0"] = Codec<T>::encode(value);
    return caseObject(name, std::move(payload));
}

[[noreturn]] void unknownCase(std::string_view type, std::string_view name);

}  // namespace json
}  // namespace zumbrel
