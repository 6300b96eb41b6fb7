#include "core/support/Shell.hpp"

#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

bool isSafe(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '/': case '.': case '_': case '-': case '=': case ':': case '@': case '+': case ',': case '%':
        return true;
    default:
        return false;
    }
}

std::string_view trimOneSlash(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string Shell::quote(std::string_view word) {
    if (word.empty()) return "''";
    bool safe = true;
    // Every byte of a scalar above 127 is itself above 127, so a byte test is a scalar test here.
    for (unsigned char c : word) {
        if (!isSafe(c)) {
            safe = false;
            break;
        }
    }
    if (safe) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string Shell::command(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += quote(words[i]);
    }
    return out;
}

std::string Shell::homePrefix(const std::optional<std::string>& home) {
    if (!home) return {};
    return "ZUMBREL_HOME=" + quote(*home) + " ";
}

bool Shell::isUnsafe(std::string_view text) {
    for (char32_t c : unicode::decode(text)) {
        if (c == U'\\' || unicode::isControl(c)) return true;
    }
    return false;
}

std::string HomePath::abbreviate(std::string_view path, std::string_view home) {
    path = trimOneSlash(path);
    home = trimOneSlash(home);
    if (path == home) return "~";
    if (path.size() > home.size() && path.substr(0, home.size()) == home && path[home.size()] == '/') {
        return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

}  // namespace zumbrel
