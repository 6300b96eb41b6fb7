/*
 * Gathers what tool commands need into one value and prepares their working folder on disk. The
 * constructor without a clock delegates to the full one, so the folder is created in one place.
 * Neither takes toolNotFound, which stays empty until the owner sets it.
 */
#include "core/providers/AdapterContext.hpp"

#include <system_error>
#include <utility>

namespace zumbrel {

// The time zone is kept as a plain pointer, so it must outlive the context and its copies.
AdapterContext::AdapterContext(std::shared_ptr<ProcessRunner> runner, std::shared_ptr<CLILocator> locator,
                               std::map<std::string, std::string> baseEnvironment, std::filesystem::path realHome,
                               Clock now, const TimeZone* timeZone, Duration timeout,
                               std::filesystem::path workingDirectory)
    : runner(std::move(runner)),
      locator(std::move(locator)),
      baseEnvironment(std::move(baseEnvironment)),
      realHome(std::move(realHome)),
      now(now ? std::move(now) : Clock(systemNow)),
      timeZone(timeZone),
      timeout(timeout),
      workingDirectory(std::move(workingDirectory)) {
    std::error_code ignored;
    // The parameter of the same name was moved from above, so this-> is needed to reach the field
    // that holds the path.
    std::filesystem::create_directories(this->workingDirectory, ignored);
}

AdapterContext::AdapterContext(std::shared_ptr<ProcessRunner> runner, std::shared_ptr<CLILocator> locator,
                               std::map<std::string, std::string> baseEnvironment, std::filesystem::path realHome,
                               const TimeZone* timeZone, Duration timeout,
                               std::filesystem::path workingDirectory)
    : AdapterContext(std::move(runner), std::move(locator), std::move(baseEnvironment), std::move(realHome),
                     Clock(systemNow), timeZone, timeout, std::move(workingDirectory)) {}

}  // namespace zumbrel
