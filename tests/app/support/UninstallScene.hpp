#pragma once

// An uninstall model driven into the phase a test or a picture needs, over dependencies that
// answer at once: what blocks the uninstall, the plan, and how a run ends.

#include <QtCore/QPromise>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/model/UninstallModel.hpp"
#include "app/support/EventLoop.hpp"
#include "core/uninstall/UninstallError.hpp"

namespace zumbrel::testing {

inline UninstallPlan::Account planAccount(const std::string& id, bool forget = false) {
    return {ProfileID(id), Provider::claude,
            forget ? UninstallPlan::AccountStep::forget() : UninstallPlan::AccountStep::signOut(std::nullopt),
            std::nullopt, std::nullopt};
}

// Two accounts of Zumbrel's and an adopted login, three conversations to move, a link.
inline UninstallPlan samplePlan(bool keepHistory) {
    UninstallPlan plan;
    plan.accounts = {planAccount("claude-work"), planAccount("codex-work"), planAccount("antigravity", true)};
    plan.keepHistory = keepHistory;
    if (keepHistory) plan.unmigrated = 3;
    plan.cliLink = "/home/me/.local/bin/zumbrel";
    plan.home = "/home/me/.zumbrel";
    return plan;
}

struct UninstallScene {
    // What the checks find.
    std::vector<UninstallBlock> blocks;
    // A failure of the check for blocks, thrown with this text.
    std::optional<std::string> blocksFailure;
    std::function<UninstallPlan(bool keepHistory)> plan = samplePlan;
    std::optional<std::filesystem::path> appBundle;
    // Zumbrel's home folder as the texts name it.
    std::string shownHome = "~/.zumbrel";
    // How a run ends: a report, or what it throws. None: the run never ends (working).
    std::function<UninstallReport()> run;
    // The calls the dependencies saw, in order: "blocks", "stop", "run", "run anyway", "resume",
    // "end leftovers", "uninstalled". Checks note theirs from the job's thread.
    class Calls {
    public:
        void push_back(std::string call) {
            const std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        std::vector<std::string> seen() const {
            const std::lock_guard lock(mutex_);
            return calls_;
        }
        void clear() {
            const std::lock_guard lock(mutex_);
            calls_.clear();
        }

    private:
        mutable std::mutex mutex_;
        std::vector<std::string> calls_;
    };
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    // The plan the last run was given; none before a run.
    std::shared_ptr<std::optional<UninstallPlan>> ranWith = std::make_shared<std::optional<UninstallPlan>>();

    UninstallDependencies dependencies() const {
        auto seen = calls;
        auto hold = std::make_shared<QPromise<UninstallReport>>();
        return {[seen, blocks = blocks, failure = blocksFailure] {
                    seen->push_back("blocks");
                    if (failure) throw std::runtime_error(*failure);
                    return blocks;
                },
                [plan = plan](bool keep) { return plan(keep); },
                [seen, run = run, hold, ranWith = ranWith](const UninstallPlan& given, bool continueAnyway) {
                    seen->push_back(continueAnyway ? "run anyway" : "run");
                    *ranWith = given;
                    if (!run) {
                        hold->start();
                        return hold->future();
                    }
                    return QFuture<UninstallReport>(runJob([run] { return run(); }));
                },
                [seen] {
                    seen->push_back("stop");
                    return QtFuture::makeReadyFuture();
                },
                [seen] { seen->push_back("resume"); },
                [seen] {
                    seen->push_back("end leftovers");
                    return QtFuture::makeReadyFuture();
                },
                appBundle,
                [seen] { seen->push_back("uninstalled"); },
                shownHome};
    }

    // A model whose first check has settled; with `runs`, after a run has started and (when
    // `run` is given) ended.
    std::unique_ptr<UninstallModel> model(bool runs = false) const {
        auto made = std::make_unique<UninstallModel>(dependencies());
        spinUntil([&] {
            return made->plan().has_value() || std::holds_alternative<UninstallModel::Failed>(made->phase());
        });
        if (runs) {
            made->uninstall(false);
            if (run) spinUntil([&] { return !std::holds_alternative<UninstallModel::Working>(made->phase()); });
        }
        return made;
    }
};

// A launch record's session of `id` in `folder`, left over from a closed window or not.
inline RunningSession runningSession(const std::string& id, const std::string& folder, int pid, bool leftover) {
    LaunchRecord record;
    record.profileID = ProfileID(id);
    record.folder = folder;
    record.process = {pid, 1.5};
    return RunningSession{record, leftover};
}

}  // namespace zumbrel::testing
