#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/platform/TimeZone.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// What every tool command is given. The app builds one at start (the shared LiveProcessRunner and
// locator, its own environment, the real home folder, the system clock, the current time zone, 30
// seconds, <home>/state/poll-cwd) and hands it to polling, sign-in and reports. Copies share the
// runner and the locator.
struct AdapterContext {
    std::shared_ptr<ProcessRunner> runner;              // runs every tool command
    std::shared_ptr<CLILocator> locator;                // finds each tool's executable
    std::map<std::string, std::string> baseEnvironment;  // what the tool environments start from
    std::filesystem::path realHome;                      // the user's real home folder
    Clock now;                                           // may be called from any thread
    const TimeZone* timeZone = nullptr;                  // for texts that carry local times
    Duration timeout{};                                  // the limit of each tool command
    std::filesystem::path workingDirectory;              // the working folder of every tool command
    // Told, on the thread of the tool command, when the command found no executable for its tool;
    // may be empty. The poll service counts missing tools through it, since an adapter turns the
    // locator's error into its snapshot's text.
    std::function<void(const CLILocatorError&)> toolNotFound;

    // Creates `workingDirectory` with any missing parents; a failure is ignored (each tool command
    // then fails to start). An empty `now` means the system clock.
    AdapterContext(std::shared_ptr<ProcessRunner> runner, std::shared_ptr<CLILocator> locator,
                   std::map<std::string, std::string> baseEnvironment, std::filesystem::path realHome, Clock now,
                   const TimeZone* timeZone, Duration timeout, std::filesystem::path workingDirectory);
    // The same with the system clock.
    AdapterContext(std::shared_ptr<ProcessRunner> runner, std::shared_ptr<CLILocator> locator,
                   std::map<std::string, std::string> baseEnvironment, std::filesystem::path realHome,
                   const TimeZone* timeZone, Duration timeout, std::filesystem::path workingDirectory);
};

}  // namespace zumbrel
