#include "core/profiles/TrustCandidates.hpp"

#include <stdlib.h>

#include <memory>

#include "core/platform/Unicode.hpp"
#include "core/store/PathMatcher.hpp"

namespace zumbrel {

namespace {

std::string withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::vector<std::string> spellings(std::string_view path, const RealUser& user) {
    std::vector<std::string> result;
    const std::string given(path);
    if (given.find('\0') == std::string::npos) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(given.c_str(), nullptr), &std::free);
        if (real) {
            result.emplace_back(real.get());
            result.push_back(unicode::nfc(real.get()));
        }
    }
    result.push_back(given);
    result.push_back(PathMatcher::normalize(path, user));
    return result;
}

}  // namespace

std::string TrustCandidates::parent(std::string_view path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/") return trimmed;
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return withoutTrailingSlashes(std::string_view(trimmed).substr(0, slash));
}

std::vector<std::string> TrustCandidates::paths(std::string_view folder, const std::vector<std::string>& extra,
                                                const RealUser& user) {
    std::vector<std::string> keys;
    const auto add = [&keys](const std::string& key) {
        if (key.empty()) return;
        for (const auto& present : keys)
            if (present == key) return;
        keys.push_back(key);
    };
    for (const auto& spelling : spellings(folder, user)) {
        std::string p = spelling;
        for (;;) {
            add(p);
            std::string up = parent(p);
            if (up.empty() || up == p) break;
            p = std::move(up);
        }
    }
    for (const auto& path : extra)
        for (const auto& spelling : spellings(path, user)) add(spelling);
    return keys;
}

}  // namespace zumbrel
