/*
 * Carries the uninstall sheet from its first check to the end of a run. Slow questions run as jobs
 * whose answers come back through onGuiThread and become a phase or a plan, announced when it
 * differs from the last. A check leads on to a plan request, and each kind of request has a
 * counter that tells a late answer from the latest. A run suspends the problem log, stops the
 * app's background work and then calls the uninstaller; finishRun picks the closing phase and,
 * unless the home is gone, resumes both in reverse order.
 */
#include "app/model/UninstallModel.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/model/Jobs.hpp"
#include "app/model/Problems.hpp"
#include "core/uninstall/UninstallError.hpp"

namespace zumbrel {

namespace {

constexpr std::string_view problemArea = "uninstall";

// The separator goes in once there is text before it: {"a", "b"} with ", " gives "a, b", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

}  // namespace

UninstallModel::UninstallModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    checkAgain();
}

UninstallModel::~UninstallModel() = default;

void UninstallModel::setKeepHistory(bool keep) {
    const bool changed = keep != keepHistory_;
    keepHistory_ = keep;
    // Listeners may still find the plan of the other choice here, with planIsCurrent false, until
    // the answer to refreshPlan arrives.
    if (changed) emit keepHistoryChanged();
    refreshPlan();
}

void UninstallModel::checkAgain() {
    const auto generation = ++checkGeneration_;
    // The job takes its own copy of the callback, so it needs no member of the model while it
    // runs.
    onGuiThread(this, answerJob([blocks = deps_.blocks] { return blocks(); }),
                [this, generation](JobAnswer<std::vector<UninstallBlock>> answer) {
                    if (!current(generation, checkGeneration_)) return;
                    if (const auto* error = std::get_if<std::exception_ptr>(&answer)) {
                        // A failed check ends here, without asking for a plan.
                        setPhase(Failed{errorText(*error)});
                        return;
                    }
                    auto& blocks = std::get<std::vector<UninstallBlock>>(answer);
                    if (blocks.empty()) {
                        setPhase(Plan{});
                    } else {
                        setPhase(Blocked{std::move(blocks)});
                    }
                    // Blocked or not, the plan is rebuilt, so the checklist is as fresh as the
                    // check.
                    refreshPlan();
                });
}

void UninstallModel::refreshPlan() {
    // Turning the switch off and on again quickly makes, say, requests 5 and 6; the answer to 5 no
    // longer matches planGeneration_ and is dropped, whichever arrives first.
    const auto generation = ++planGeneration_;
    onGuiThread(this, answerJob([plan = deps_.plan, keep = keepHistory_] { return plan(keep); }),
                [this, generation](JobAnswer<UninstallPlan> answer) {
                    if (!current(generation, planGeneration_)) return;
                    if (const auto* error = std::get_if<std::exception_ptr>(&answer)) {
                        setPhase(Failed{errorText(*error)});
                    } else {
                        // The phase stays as it is: a plan that arrives while Blocked shows does
                        // not lift the block.
                        setPlan(std::move(std::get<UninstallPlan>(answer)));
                    }
                });
}

QFuture<void> UninstallModel::uninstall(bool continueAnyway) {
    // The conversations go as the switch on screen says, never as the plan of the other choice.
    if (!planIsCurrent()) return QtFuture::makeReadyFuture();
    // Checks asked for before the run answer for a world the run changes: none of them applies.
    ++checkGeneration_;
    ++planGeneration_;
    // The flag drops answers that arrive during the run, the raised counters those that arrive
    // after it: a check numbered 3 finds 4 and is ignored even once running_ is false again.
    running_ = true;
    setPhase(Working{});
    // Shared because a QPromise can't be copied, and the nested continuations have to pass it on
    // to the last one, which finishes it.
    auto finished = std::make_shared<QPromise<void>>();
    finished->start();
    // Nothing is signed out, moved or removed before the problem log is set aside and the app's
    // background work has ended.
    onGuiThread(this, Problems::suspend(), [this, plan = *plan_, continueAnyway, finished] {
        // The plan was copied when the run was asked for, so turning the switch meanwhile doesn't
        // change what this run does.
        onGuiThread(this, deps_.stop(), [this, plan, continueAnyway, finished] {
            // A run that throws still calls this continuation, which takes the future itself.
            // Continued by the application: the run goes on to its end when the sheet goes.
            onGuiThread(QCoreApplication::instance(), deps_.run(plan, continueAnyway),
                        [guard = QPointer<UninstallModel>(this), finished](const QFuture<UninstallReport>& run) {
                            // The phase is set before the future finishes, so whoever waits on it
                            // can read the outcome. With the sheet gone, the future still
                            // finishes.
                            if (guard) guard->finishRun(run);
                            finished->finish();
                        });
        });
    });
    return finished->future();
}

void UninstallModel::finishRun(const QFuture<UninstallReport>& run) {
    std::optional<UninstallReport> report;
    std::exception_ptr error;
    // jobResult throws what the run threw, so afterwards either the report or the error is set;
    // the rethrow below relies on that.
    try {
        report = jobResult(run);
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared before setPhase emits, so a check that a listener starts from phaseChanged can have
    // its answer applied.
    running_ = false;
    if (report && !report->stoppedToKeepConversations) {
        // The home is gone: the app stays stopped and the problem log set aside until quitting.
        setPhase(Done{std::move(*report)});
        return;
    }
    // A refused, failed or stopped run leaves the app in use. The problem log is back before
    // setPhase records into it.
    deps_.resume();
    Problems::resume();
    // The choice changed while the run dropped the new plan: the sheet shows the plan again.
    if (plan_ && plan_->keepHistory != keepHistory_) refreshPlan();
    if (report) {
        setPhase(Stopped{std::move(*report)});
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const UninstallError& refusal) {
        switch (refusal.kind()) {
            case UninstallError::Kind::blocked:
                setPhase(Blocked{refusal.blocks()});
                return;
            case UninstallError::Kind::signOutFailed:
                setPhase(SignOutFailed{refusal.failures(), refusal.signedOut()});
                return;
            // These two have no phase of their own: leaving the switch shows their text as Failed.
            case UninstallError::Kind::notAZumbrelHome:
            case UninstallError::Kind::planChanged:
                break;
        }
        setPhase(Failed{refusal.what()});
    } catch (...) {
        setPhase(Failed{errorText(std::current_exception())});
    }
}

void UninstallModel::setPhase(Phase phase) {
    // Compared before the move below. An equal phase is neither recorded nor announced, so the
    // same error twice in a row is logged once; with Working in between it counts as new.
    const bool changed = phase != phase_;
    phase_ = std::move(phase);
    if (!changed) return;
    if (const auto* failed = std::get_if<Failed>(&phase_)) {
        Problems::record(problemArea, failed->text);
    } else {
        const UninstallReport* report = nullptr;
        if (const auto* stopped = std::get_if<Stopped>(&phase_)) report = &stopped->report;
        if (const auto* done = std::get_if<Done>(&phase_)) report = &done->report;
        if (report) {
            for (const auto& failure : report->failed)
                Problems::record(problemArea,
                                 UninstallReport::title(failure.step, deps_.shownHome) + ": " + failure.reason);
        }
    }
    // Called before phaseChanged, so the callback has run by the time listeners hear of Done.
    if (std::holds_alternative<Done>(phase_) && deps_.uninstalled) deps_.uninstalled();
    emit phaseChanged();
}

void UninstallModel::setPlan(UninstallPlan plan) {
    // No plan differs from any plan, so the first one is announced.
    const bool changed = plan_ != plan;
    plan_ = std::move(plan);
    if (changed) emit planChanged();
}

std::vector<std::string> UninstallModel::steps() const {
    if (!plan_) return {};
    const UninstallPlan& plan = *plan_;
    std::vector<std::string> lines;
    std::vector<std::string> signedOut;
    // Accounts whose step is a forget are left out here and in signedOutCount, so the names and
    // the count agree.
    for (const auto& account : plan.accounts)
        if (!account.step.isForget()) signedOut.push_back(account.id.rawValue);
    if (!signedOut.empty()) lines.push_back("Sign out " + joined(signedOut, ", "));
    if (auto helpers = plan.helpersSummary()) lines.push_back(std::move(*helpers));
    // Gives one line or none: with Keep on, no problem and a count of 0, nothing is written. A
    // count of 1 reads "Move 1 conversation", 3 reads "Move 3 conversations".
    if (!plan.keepHistory) {
        lines.push_back("Not move your conversations: they go to the Trash with " + deps_.shownHome);
    } else if (plan.keepProblem) {
        lines.push_back("Stop before moving your conversations: " + *plan.keepProblem + " Or turn Keep off.");
    } else if (const int count = plan.conversationsToMove(); count >= 1) {
        lines.push_back("Move " + std::to_string(count) + (count == 1 ? " conversation" : " conversations") +
                        " into ~/.claude and ~/.codex");
    }
    lines.push_back(std::string("Turn off Open at Login") + (plan.cliLink ? " and remove ~/.local/bin/zumbrel" : ""));
    // No Automation permission to reset here: the system has none.
    // The app's desktop entry goes with the app, never without it.
    lines.push_back("Move " + deps_.shownHome + (deps_.appBundle ? " and Zumbrel.app" : "") + " to the Trash, " +
                    (deps_.appBundle && plan.desktopEntry ? "remove its desktop entry, " : "") + "clear preferences");
    return lines;
}

int UninstallModel::signedOutCount() const {
    if (!plan_) return 0;
    int count = 0;
    for (const auto& account : plan_->accounts)
        if (!account.step.isForget()) ++count;
    return count;
}

}  // namespace zumbrel
