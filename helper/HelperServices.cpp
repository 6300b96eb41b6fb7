/*
 * Wires one set of services over a context. A single process runner serves both the tool lookup
 * and the tool context, and one inspector serves the profile manager and the launch log.
 * Onboarding and removal are built anew on each call from the manager and login flow held here.
 */
#include "HelperServices.hpp"

#include "core/launch/LaunchLog.hpp"
#include "core/launch/LiveSessionCheck.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"

namespace zumbrel::helper {

namespace {

AdapterContext makeTools(const HelperContext& context, const std::shared_ptr<ProcessRunner>& runner) {
    return AdapterContext(runner, HelperServices::toolLocator(context, runner), context.environment, context.user.home,
                          TimeZone::current(), HelperServices::toolTimeout, context.paths.state() / "poll-cwd");
}

// A null runner, the constructor's default, becomes a live one; a given runner is passed through.
std::shared_ptr<ProcessRunner> orLive(std::shared_ptr<ProcessRunner> runner) {
    return runner ? std::move(runner) : std::make_shared<LiveProcessRunner>();
}

}  // namespace

std::shared_ptr<CLILocator> HelperServices::toolLocator(const HelperContext& context,
                                                        std::shared_ptr<ProcessRunner> runner) {
    // The helper runs in the user's terminal, so its own PATH is the one the user means; the
    // locator's fallback folders and login shell come after it.
    std::optional<std::string> searchPath;
    // With no PATH in the context's environment the locator gets nullopt; a PATH that is set but
    // empty is still passed on, as an empty string.
    if (const auto path = context.environment.find("PATH"); path != context.environment.end()) {
        searchPath = path->second;
    }
    return std::make_shared<CLILocator>(std::move(runner), std::map<Provider, std::filesystem::path>{},
                                        context.user.shell, context.user.home, context.user.name, std::nullopt,
                                        std::move(searchPath));
}

// Members are initialized in the header's order, and later ones need earlier ones: `login` takes
// `tools` and `manager`. The comma expression runs `prepare()` before any of them exists.
// `this->runner` is the member; the parameter of that name has already been moved from.
HelperServices::HelperServices(const HelperContext& context, std::shared_ptr<ProcessRunner> runner,
                               LoginFlow::RunAttached runAttached)
    : runner((context.paths.prepare(), orLive(std::move(runner)))),
      inspector(std::make_shared<LiveProcessInspector>()),
      tools(makeTools(context, this->runner)),
      manager(context.paths, inspector),
      login(tools, manager, std::move(runAttached)) {}

ProfileOnboarding HelperServices::onboarding() const {
    return ProfileOnboarding(manager, login);
}

// Pass the context the services were built over, or the launch log would belong to another home
// than the manager's profiles.
ProfileRemoval HelperServices::removal(const HelperContext& context) const {
    return ProfileRemoval(manager, login, LiveSessionCheck::of(LaunchLog(context.paths, inspector)),
                          ProfileRemoval::userTrash(context.user));
}

}  // namespace zumbrel::helper
