#pragma once

#include <QtCore/QFuture>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/SchedulerTimer.hpp"
#include "core/model/ProfileID.hpp"
#include "core/providers/AdapterContext.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Time.hpp"
#include "core/uninstall/UninstallBlock.hpp"
#include "core/uninstall/UninstallPlan.hpp"
#include "core/uninstall/UninstallReport.hpp"

namespace zumbrel {

// What the add and sign-in sheet is given by the model, read when the sheet opens.
struct ProfileSheetDependencies {
    ZumbrelPaths paths;
    AdapterContext context;
    // What the shown login commands start with.
    std::string executable;
    // The home folder the commands must name; none for the default home.
    std::optional<std::string> home;
    // Puts a login command on the pasteboard and says so.
    std::function<void(const std::string& text)> copy;
    Duration pollInterval{};
    Duration terminalTimeout{};
    Duration autoFinish{};
    // Told when the sheet ends with an account signed in (added, adopted or signed in again).
    std::function<void(const ProfileID& id)> signedIn;
    // Records a problem under an area; none records nothing.
    std::function<void(std::string_view area, std::string_view message)> recordProblem;
    // Makes the sheet's one-shot timers (the Terminal poll's pause, the finish after a sign-in);
    // none: live ones.
    std::function<std::unique_ptr<SchedulerTimer>()> timer;
    // The clock of the Terminal wait's deadline, time since boot with suspend counted; none: the
    // system's.
    std::function<Duration()> bootNow;
};

// What the uninstall sheet is given by the model. The closures share one uninstaller.
struct UninstallDependencies {
    // The running sessions and logins that block an uninstall now; throws what the uninstaller does.
    std::function<std::vector<UninstallBlock>()> blocks;
    // What uninstalling will do, keeping the conversations or not; throws what the uninstaller does.
    std::function<UninstallPlan(bool keepHistory)> plan;
    // Carries out the plan as a job; the future fails with the uninstaller's error, which
    // `jobResult` throws as it was thrown.
    std::function<QFuture<UninstallReport>(const UninstallPlan& plan, bool continueAnyway)> run;
    // Stops everything that could write into the home and ends once it has stopped.
    std::function<QFuture<void>()> stop;
    // Sets the model running again when the uninstall did not end in removal.
    std::function<void()> resume;
    // Ends the sessions left from closed windows, as a job.
    std::function<QFuture<void>()> endLeftovers;
    // The app to move to the Trash: the running bundle when it is installed in an applications
    // folder.
    std::optional<std::filesystem::path> appBundle;
    // Told once a run has removed the home: the app puts its live surfaces away.
    std::function<void()> uninstalled;
    // Zumbrel's home folder as the texts name it: "~/.zumbrel", or the folder ZUMBREL_HOME names.
    std::string shownHome;
};

}  // namespace zumbrel
