#include "core/platform/SystemFacts.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace zumbrel {

namespace {

// The value of one os-release line after "KEY=": shell-style quoting with '…' or "…" (in which a
// backslash escapes $, ", \ and `), or a bare word in which a backslash escapes the next character.
std::string unquoted(std::string_view value) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else out += c;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < value.size() && std::string_view("$\"\\`").find(value[i + 1]) != std::string_view::npos) {
                out += value[++i];
            } else {
                out += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\' && i + 1 < value.size()) {
            out += value[++i];
        } else {
            out += c;
        }
    }
    return out;
}

// Control characters (C0, DEL and C1) removed, then cut to `limit` characters; UTF-8 sequences
// are kept whole.
std::string cleaned(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        length = std::min(length, text.size() - i);
        const std::string_view sequence = text.substr(i, length);
        i += length;
        if (lead < 0x20 || lead == 0x7F) continue;
        if (lead == 0xC2 && sequence.size() == 2 && static_cast<unsigned char>(sequence[1]) < 0xA0) continue;
        if (characters == limit) break;
        out += sequence;
        ++characters;
    }
    return out;
}

std::array<long, 3> kernelNumbers(std::string_view release) {
    std::array<long, 3> numbers{0, 0, 0};
    std::size_t i = 0;
    for (std::size_t n = 0; n < numbers.size(); ++n) {
        if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
        long value = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            if (value < 100000000) value = value * 10 + (release[i] - '0');
            ++i;
        }
        numbers[n] = value;
        if (i >= release.size() || release[i] != '.') break;
        ++i;
    }
    return numbers;
}

std::optional<std::string> readText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::optional<std::string> SystemFacts::prettyName(std::string_view osRelease) {
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start <= osRelease.size()) {
        std::size_t end = osRelease.find('\n', start);
        if (end == std::string_view::npos) end = osRelease.size();
        std::string_view line = osRelease.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        constexpr std::string_view key = "PRETTY_NAME=";
        if (line.substr(0, key.size()) != key) continue;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // The last assignment wins, as in a shell.
        found = cleaned(unquoted(line.substr(key.size())), nameLimit);
    }
    if (found && found->empty()) return std::nullopt;
    return found;
}

std::string SystemFacts::kernelVersion(std::string_view release) {
    const auto numbers = kernelNumbers(release);
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

int SystemFacts::kernelMajor(std::string_view release) {
    return static_cast<int>(kernelNumbers(release)[0]);
}

std::string SystemFacts::systemLine(const std::optional<std::string>& etcOsRelease,
                                    const std::optional<std::string>& usrLibOsRelease,
                                    std::string_view kernelRelease) {
    std::optional<std::string> name;
    if (etcOsRelease) name = prettyName(*etcOsRelease);
    if (!name && usrLibOsRelease) name = prettyName(*usrLibOsRelease);
    return name.value_or("Linux") + " \u00B7 Linux " + kernelVersion(kernelRelease);
}

std::string_view SystemFacts::architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7l";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    return "ppc64le";
#elif defined(__s390x__)
    return "s390x";
#elif defined(__loongarch64)
    return "loongarch64";
#else
    return "unknown";
#endif
}

std::string SystemFacts::currentKernelRelease() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.release;
}

std::string SystemFacts::currentSystemLine() {
    return systemLine(readText("/etc/os-release"), readText("/usr/lib/os-release"), currentKernelRelease());
}

}  // namespace zumbrel
