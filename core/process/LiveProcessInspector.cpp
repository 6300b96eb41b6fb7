#include "core/process/LiveProcessInspector.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <memory>

#include "core/platform/Files.hpp"
#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

std::string procPath(std::int32_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

template <class N>
bool parseNumber(std::string_view text, N& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The record of a live or zombie process; none with `*error` set to the errno of the read, or to 0
// when the entry could be read but not understood.
std::optional<LiveProcessInspector::StatRecord> readStat(std::int32_t pid, int* error) {
    *error = 0;
    if (pid <= 0) {
        *error = ESRCH;
        return std::nullopt;
    }
    const auto text = files::readAll(procPath(pid, "stat"), error);
    if (!text) return std::nullopt;
    auto record = LiveProcessInspector::parseStat(*text);
    if (!record || record->pid != pid) return std::nullopt;
    return record;
}

double bootOffset() {
    static const double offset = [] {
        const auto id = files::readAll("/proc/sys/kernel/random/boot_id");
        if (!id) return 0.0;
        // FNV-1a over the id's text without its line end.
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (const char c : *id) {
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        }
        // At most 1023 * 2^30 + the seconds since boot: below 2^40 for 30 years of uptime, where a
        // double still resolves well under a millisecond, finer than the 10 ms clock tick.
        return static_cast<double>(hash % 1024) * 1073741824.0;
    }();
    return offset;
}

}  // namespace

std::optional<LiveProcessInspector::StatRecord> LiveProcessInspector::parseStat(std::string_view line) {
    // "<pid> (<comm>) <state> <ppid> <pgrp> <session> <tty_nr> ... <starttime (22nd)> ..."
    const auto open = line.find(" (");
    const auto close = line.rfind(") ");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StatRecord record;
    if (!parseNumber(line.substr(0, open), record.pid)) return std::nullopt;

    // Fields from the third (state) on, separated by single blanks.
    std::string_view rest = line.substr(close + 2);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    std::string_view fields[20];
    std::size_t count = 0;
    while (count < 20 && !rest.empty()) {
        const auto blank = rest.find(' ');
        fields[count++] = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    if (count < 20 || fields[0].size() != 1) return std::nullopt;
    record.state = fields[0][0];
    if (!parseNumber(fields[4], record.terminal)) return std::nullopt;     // field 7
    if (!parseNumber(fields[19], record.startTicks)) return std::nullopt;  // field 22
    return record;
}

double LiveProcessInspector::startTime(std::uint64_t startTicks) {
    static const long ticksPerSecond = [] {
        const long hz = ::sysconf(_SC_CLK_TCK);
        return hz > 0 ? hz : 100L;
    }();
    return bootOffset() + static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
}

std::optional<ProcessFingerprint> LiveProcessInspector::fingerprint(std::int32_t pid) const {
    int error = 0;
    const auto record = readStat(pid, &error);
    if (!record || record->state == 'Z' || record->state == 'X') return std::nullopt;
    return ProcessFingerprint{pid, startTime(record->startTicks)};
}

std::optional<std::string> LiveProcessInspector::executablePath(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::readlink(procPath(pid, "exe").c_str(), buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    return unicode::sanitize(std::string_view(buffer, static_cast<std::size_t>(n)));
}

bool LiveProcessInspector::hasTerminal(std::int32_t pid) const {
    return terminalState(pid).value_or(true);
}

std::vector<std::int32_t> LiveProcessInspector::allPIDs() const {
    std::vector<std::int32_t> pids;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), &::closedir);
    if (!dir) return pids;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::int32_t pid = 0;
        if (parseNumber(std::string_view(entry->d_name), pid) && pid > 0) pids.push_back(pid);
    }
    return pids;
}

std::optional<bool> LiveProcessInspector::processExists(std::int32_t pid) const {
    if (pid <= 0) return false;
    int error = 0;
    const auto record = readStat(pid, &error);
    if (record) return record->state != 'Z' && record->state != 'X';
    if (error != ENOENT && error != ESRCH) return std::nullopt;
    // /proc may hide other users' processes; the kernel still says whether the id is in use.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    return std::nullopt;
}

std::optional<bool> LiveProcessInspector::terminalState(std::int32_t pid) const {
    int error = 0;
    const auto record = readStat(pid, &error);
    if (!record) return std::nullopt;
    return record->terminal != 0;
}

}  // namespace zumbrel
