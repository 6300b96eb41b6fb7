#pragma once

#include <memory>

#include "HelperContext.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/ProcessInspecting.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/profiles/ProfileOnboarding.hpp"
#include "core/profiles/ProfileRemoval.hpp"
#include "core/providers/AdapterContext.hpp"

namespace zumbrel::helper {

// The core's live services as the helper's commands use them, built over one HelperContext: the
// tool context (tools looked up on the helper's own PATH, then the usual folders and the login
// shell), the profile manager, the login flow (terminal logins attached to the helper's terminal),
// onboarding and removal. Tests build one over a temporary home and put a runner of their own in.
struct HelperServices {
    // How long one tool command (a usage check, an identity check, a logout) may run.
    static constexpr std::chrono::seconds toolTimeout{30};

    std::shared_ptr<ProcessRunner> runner;
    std::shared_ptr<const ProcessInspecting> inspector;
    AdapterContext tools;
    ProfileManager manager;
    LoginFlow login;

    // Finds the tools: on the helper's own PATH first, then in the usual folders and through the
    // login shell.
    static std::shared_ptr<CLILocator> toolLocator(const HelperContext& context, std::shared_ptr<ProcessRunner> runner);

    explicit HelperServices(const HelperContext& context, std::shared_ptr<ProcessRunner> runner = nullptr,
                            LoginFlow::RunAttached runAttached = LoginFlow::attachedProcess);

    ProfileOnboarding onboarding() const;
    // Removal with the home's launch log for running sessions and the user's Trash.
    ProfileRemoval removal(const HelperContext& context) const;
};

}  // namespace zumbrel::helper
