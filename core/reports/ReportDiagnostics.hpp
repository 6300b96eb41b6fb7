#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/support/Json.hpp"
#include "core/support/Redactor.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The diagnostics document that goes with a problem report: the app's version and build, the
// system, the tools' versions, the command-line link, whether usage sharing is on, project
// counts, one entry per account with its last check, the recent problems, the settings and the
// error the report is about. Every text in it is redacted before it is written; problem messages
// and the attached error also lose project names and private paths.
//
// Pure computation on the values given (and the process's home folder); never fails.
class ReportDiagnostics {
public:
    // What the app tells about itself.
    struct Context {
        std::string app;    // the app's version
        std::string build;  // the build number
        // The system: the distribution's name and the kernel's version ("Debian GNU/Linux 12
        // (bookworm) · Linux 6.1.0"). Written under "macOS", the key the report server reads.
        std::string macOS;
        // The processor architecture of the build, as `uname -m` names it.
        std::string mac;
        std::map<std::string, std::string> tools;  // each tool's version output by command name
        std::string commandLine;                   // the link's state as the status menu titles it
        bool anonymousUsage = false;
        std::optional<std::string> attachedError;

        // (`macOS`, `mac`) of the running system.
        static std::pair<std::string, std::string> system();
    };

    using Snapshots = std::map<ProfileID, UsageSnapshot>;

    // Without a redactor, one over `Redactor::defaultHomes(user)` and the configuration's private
    // terms and paths.
    ReportDiagnostics(const Context& context, const ZumbrelConfig& config, const Snapshots& snapshots,
                      const std::vector<ProblemLog::Problem>& problems, Time now, std::optional<Redactor> redactor,
                      const RealUser& user);

    // The document: pretty-printed, keys sorted, slashes unescaped; "{}" when it cannot be written.
    const std::string& json() const { return json_; }

    // Each project's name when it has one, then the last component of its folder.
    static std::vector<std::string> privateTerms(const ZumbrelConfig& config);
    // Each project's folder, then its "~" form for each home it lies in.
    static std::vector<std::string> privatePaths(const ZumbrelConfig& config, const std::vector<std::string>& homes);
    // The first version number in a tool's version text ("codex-cli 0.46.0-alpha.4" gives
    // "0.46.0-alpha.4"); none without one.
    static std::optional<std::string> version(std::string_view text);
    // One account's entry.
    static Json account(const Profile& profile, const UsageSnapshot* snapshot, Time now);

private:
    std::string json_;
};

}  // namespace zumbrel
