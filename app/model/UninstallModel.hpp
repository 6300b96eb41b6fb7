#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/model/SheetDependencies.hpp"
#include "core/model/ProfileID.hpp"
#include "core/uninstall/UninstallBlock.hpp"
#include "core/uninstall/UninstallPlan.hpp"
#include "core/uninstall/UninstallReport.hpp"

namespace zumbrel {

// The uninstall sheet's model: where the flow stands, the plan the sheet shows and the choice to
// keep the conversations. It only sequences the uninstaller's and the app model's operations,
// turns their answers into phases and writes the plan's checklist.
//
// Lives on the GUI thread. Checking what blocks the uninstall and building the plan read locked
// files, so they run as jobs; only the latest request's answer is applied, and none once a run has
// started.
class UninstallModel final : public QObject {
    Q_OBJECT

public:
    // Something prevents uninstalling: sessions running, logins in progress, locks held.
    struct Blocked {
        std::vector<UninstallBlock> blocks;
        bool operator==(const Blocked&) const = default;
    };
    // A run refused because some accounts could not be signed out.
    struct SignOutFailed {
        std::vector<SignOutFailure> failures;
        std::vector<ProfileID> signedOut;
        bool operator==(const SignOutFailed&) const = default;
    };
    // A run stopped before removing anything else, to keep the conversations.
    struct Stopped {
        UninstallReport report;
        bool operator==(const Stopped&) const = default;
    };
    // A run finished, possibly with failed steps.
    struct Done {
        UninstallReport report;
        bool operator==(const Done&) const = default;
    };
    // An operation failed; the text is its description.
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    // The plan is shown and the user may start.
    struct Plan {
        bool operator==(const Plan&) const = default;
    };
    // A run is in progress.
    struct Working {
        bool operator==(const Working&) const = default;
    };

    using Phase = std::variant<Blocked, SignOutFailed, Stopped, Done, Failed, Plan, Working>;
    using Dependencies = UninstallDependencies;

    // Starts on the plan phase with no plan and checks at once.
    explicit UninstallModel(Dependencies dependencies, QObject* parent = nullptr);
    ~UninstallModel() override;

    // This run of the sheet.
    const QUuid& id() const { return id_; }

    bool keepHistory() const { return keepHistory_; }
    // Every assignment rebuilds the plan, also one that keeps the value.
    void setKeepHistory(bool keep);

    const Phase& phase() const { return phase_; }
    // The plan last built for the current choice; none until the first one arrives.
    const std::optional<UninstallPlan>& plan() const { return plan_; }
    const Dependencies& deps() const { return deps_; }

    // Asks again what blocks the uninstall, then rebuilds the plan.
    void checkAgain();

    // Whether the plan is the one built for the current choice. Turning the switch only asks for
    // the new plan; until it arrives the plan shown is that of the other choice, and no run may
    // start from it.
    bool planIsCurrent() const { return plan_ && plan_->keepHistory == keepHistory_; }

    // Runs the uninstall with the plan of the current choice: suspends the problem log, stops the
    // app's background work and waits for it, then runs. Without that plan (none built yet, or the
    // switch turned since) it does nothing. The future finishes once the run's phase is set.
    QFuture<void> uninstall(bool continueAnyway);

    // The plan's checklist; empty without a plan.
    std::vector<std::string> steps() const;
    // How many of the plan's accounts are signed out; 0 without a plan.
    int signedOutCount() const;

signals:
    void keepHistoryChanged();
    void phaseChanged();
    void planChanged();

private:
    void refreshPlan();
    // Stores the phase; a new phase tells the observers and records its problems.
    void setPhase(Phase phase);
    void setPlan(UninstallPlan plan);
    // Applies what the run gave: a report, or the error it threw.
    void finishRun(const QFuture<UninstallReport>& run);
    // Whether an answer to the request of `generation` still applies: it is the latest of its
    // kind and no run has started since.
    bool current(std::uint64_t generation, std::uint64_t latest) const { return !running_ && generation == latest; }

    QUuid id_ = QUuid::createUuid();
    bool keepHistory_ = true;
    Phase phase_ = Plan{};
    std::optional<UninstallPlan> plan_;
    Dependencies deps_;
    // Count the checks and the plan requests; only the latest one's answer applies.
    std::uint64_t checkGeneration_ = 0;
    std::uint64_t planGeneration_ = 0;
    // From the start of a run until its phase is set.
    bool running_ = false;
    // Last: the checks and plans under way have ended before the rest goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
