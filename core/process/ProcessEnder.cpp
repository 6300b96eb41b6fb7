#include "core/process/ProcessEnder.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "core/platform/Files.hpp"
#include "core/process/Pipes.hpp"

namespace zumbrel {

namespace {

void signalIfAlive(const ProcessFingerprint& process, int signalNumber, const ProcessInspecting& inspector) {
    // 0 and negative ids name process groups or every process; a fingerprint never does.
    if (process.pid <= 0) return;
    // Opened before the check: if the id is given to another process after it, the pidfd still
    // names the old one and the signal fails instead of reaching the newcomer.
    const UniqueFd handle(pipes::openPidfd(process.pid));
    const int openError = handle ? 0 : errno;
    if (!inspector.isAlive(process)) return;
    if (handle) {
        pipes::sendSignal(handle.get(), signalNumber);
    } else if (openError == ENOSYS) {
        ::kill(process.pid, signalNumber);
    }
}

}  // namespace

std::vector<ProcessFingerprint> ProcessEnder::end(const std::vector<ProcessFingerprint>& processes,
                                                  const ProcessInspecting& inspector, Duration grace) {
    std::vector<ProcessFingerprint> kept;
    for (const auto& process : processes)
        if (inspector.isAlive(process)) kept.push_back(process);
    if (kept.empty()) return {};

    for (const auto& process : kept) signalIfAlive(process, SIGTERM, inspector);

    const auto anyAlive = [&](const std::vector<ProcessFingerprint>& list) {
        for (const auto& process : list)
            if (inspector.isAlive(process)) return true;
        return false;
    };
    const auto deadline = pipes::deadlineAfter(pipes::Steady::now(), grace);
    while (anyAlive(kept) && pipes::Steady::now() < deadline) std::this_thread::sleep_for(checkInterval);

    std::vector<ProcessFingerprint> survivors;
    for (const auto& process : kept)
        if (inspector.isAlive(process)) survivors.push_back(process);
    if (survivors.empty()) return {};

    for (const auto& process : survivors) signalIfAlive(process, SIGKILL, inspector);
    std::this_thread::sleep_for(afterKill);

    std::vector<ProcessFingerprint> remaining;
    for (const auto& process : survivors)
        if (inspector.isAlive(process)) remaining.push_back(process);
    return remaining;
}

}  // namespace zumbrel
