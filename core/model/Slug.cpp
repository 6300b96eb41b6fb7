/*
 * Checks profile names and derives them from free text or an e-mail address. make lower-cases the
 * text and joins its runs of letters and numbers with dashes, but its result may still break the
 * rules, so suggestion passes a candidate through isValid before returning it. validate turns a
 * false answer from isValid into an Error that carries the name.
 */
#include "core/model/Slug.hpp"

#include <array>
#include <vector>

#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

std::vector<std::string> splitDroppingEmpty(std::string_view text, char sep) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

constexpr std::array<std::string_view, 10> genericLocalParts = {
    "hi", "me", "mail", "email", "info", "hello", "contact", "admin", "dev", "user"};

}  // namespace

Slug::Error::Error(std::string name)
    : zumbrel::Error("Invalid profile name '" + name +
                     "': use 1\u201332 lowercase letters, digits or dashes, starting with a letter."),
      name_(std::move(name)) {}

bool Slug::isValid(std::string_view name) {
    // size() counts bytes, which equals characters for every accepted name because the loop below
    // admits ASCII only.
    if (name.empty() || name.size() > 32) return false;
    if (name.front() < 'a' || name.front() > 'z') return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return name.back() != '-';
}

void Slug::validate(std::string_view name) {
    if (!isValid(name)) throw Error(std::string(name));
}

std::string Slug::make(std::string_view text) {
    std::u32string dashed = unicode::decode(unicode::toLower(text));
    for (char32_t& c : dashed) {
        if (!unicode::isLetter(c) && !unicode::isNumber(c)) c = U'-';
    }
    std::string joined;
    // Dropping empty pieces collapses runs of dashes and trims both ends: "Jean  Dupont!" becomes
    // "jean--dupont-" and then "jean-dupont".
    for (const auto& piece : splitDroppingEmpty(unicode::encode(dashed), '-')) {
        if (!joined.empty()) joined.push_back('-');
        joined += piece;
    }
    return unicode::graphemePrefix(joined, 32);
}

std::optional<std::string> Slug::suggestion(std::string_view email) {
    const auto parts = splitDroppingEmpty(email, '@');
    if (parts.size() != 2) return std::nullopt;
    const std::string local = make(parts[0]);
    bool generic = false;
    for (auto g : genericLocalParts) generic = generic || local == g;
    // The local part wins only if it is specific enough; "Info" has become "info" by now, is
    // generic, and leaves the choice to the first domain label.
    if (unicode::graphemeCount(local) >= 3 && !generic && isValid(local)) return local;
    const auto labels = splitDroppingEmpty(parts[1], '.');
    const std::string domain = make(labels.empty() ? std::string() : labels.front());
    if (isValid(domain)) return domain;
    return std::nullopt;
}

}  // namespace zumbrel
