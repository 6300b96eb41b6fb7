// The app model's side of problem reports and usage sharing: the report presenter and its models,
// the diagnostics document, the usage reporter and the anonymous report of the model's data.

#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <memory>
#include <tuple>

#include "app/model/AppModel.hpp"
#include "app/model/AppVersion.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/Problems.hpp"
#include "app/model/StatusMenuLines.hpp"
#include "core/platform/SystemFacts.hpp"
#include "core/reports/ReportDiagnostics.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/store/ZumbrelVersion.hpp"
#include "core/support/Redactor.hpp"

namespace zumbrel {

namespace {

// Gives a posting that has already failed with the given reason, so a missing server or a vanished
// model reaches the caller the same way as any other failed post.
Posting cannotPost(std::string_view why) {
    return settledPosting(PostOutcome::failed(PostOutcome::Failure::other, std::string(why)));
}

}  // namespace

// Built on the first call and kept, so later calls share one presenter. Its callbacks hold a plain
// this because the model owns the presenter.
ReportPresenter& AppModel::report() {
    if (!report_) {
        report_ = std::make_unique<ReportPresenter>(
            [this](const std::optional<std::string>& attaching) { return makeReportModel(attaching); },
            [this](ReportModel& model) {
                // With no window factory in the ports, the presenter gets a null window pointer.
                return ports_.makeReportWindow ? ports_.makeReportWindow(model) : std::shared_ptr<ReportWindowPort>();
            },
            [this] { return popoverVisible(); }, [this] { closePopover(); });
    }
    return *report_;
}

// The caller owns the returned model, which may outlive this one. Its callbacks therefore hold a
// QPointer and test it before use.
std::unique_ptr<ReportModel> AppModel::makeReportModel(const std::optional<std::string>& attaching) {
    const QPointer<AppModel> self(this);
    auto model = std::make_unique<ReportModel>(
        attaching,
        [self](const std::optional<std::string>& error) -> QFuture<std::string> {
            // A vanished model still answers, with an empty JSON object, so the waiting report
            // gets a finished future.
            if (!self) return QtFuture::makeReadyFuture(std::string("{}"));
            return self->reportDiagnostics(error);
        },
        [self](const QByteArray& body) {
            if (!self) return cannotPost(noReportServer);
            if (!self->ports_.postReport) return cannotPost(noReportServer);
            return self->ports_.postReport(body);
        });
    model->copy = [self](const std::string& text) {
        if (self) self->launching().writePasteboard(text);
    };
    return model;
}

// Works in three steps: the tool versions arrive, the GUI thread gathers the context from the
// model, then a job reads the problem log and builds the JSON. The job gets copies of the
// configuration and snapshots, so it never reads the model from another thread.
QFuture<std::string> AppModel::reportDiagnostics(const std::optional<std::string>& attaching) {
    auto promise = std::make_shared<QPromise<std::string>>();
    promise->start();
    onGuiThread(this, toolVersions(), [this, attaching, promise](std::map<std::string, std::string> tools) {
        ReportDiagnostics::Context context;
        context.app = std::string(ZumbrelVersion::current);
        context.build = AppVersion::build().value_or(QStringLiteral("?")).toStdString();
        std::tie(context.macOS, context.mac) = ReportDiagnostics::Context::system();
        context.tools = std::move(tools);
        context.commandLine = cliLine(*this).title;
        // Creates the usage reporter if nothing has asked for it yet, so this belongs on the GUI
        // thread.
        context.anonymousUsage = usage().isOn();
        context.attachedError = attaching;
        // The problems recorded so far are read once they are written.
        auto job = runJob([context = std::move(context), drained = Problems::drained(), config = config_,
                           snapshots = snapshots_, paths = paths_, clock = clock_]() mutable {
            // Blocks the job's thread, not the GUI.
            drained.waitForFinished();
            const RealUser& user = paths.user();
            const auto problems = ProblemLog(paths, Redactor(Redactor::defaultHomes(user), {}, {}), clock).recent();
            return ReportDiagnostics(context, config, snapshots, problems, clock(), std::nullopt, user).json();
        });
        onGuiThread(this, job, [promise](std::string text) {
            promise->addResult(std::move(text));
            promise->finish();
        });
    });
    return promise->future();
}

// Built on first use. The callbacks check the QPointer, as they may run after the model is gone.
UsageReporter& AppModel::usage() {
    if (!usage_) {
        const QPointer<AppModel> self(this);
        UsageReporter::Dependencies deps{
            ports_.usagePreferences.value_or(Preferences::forAppFromProcess(realUser())),
            clock_,
            std::string(ZumbrelVersion::current),
            [self](AnonymousReport::Reason reason) {
                return self ? self->anonymousReport(reason) : emptyReport(reason, systemNow());
            },
            [self](const QByteArray& body) {
                if (!self || !self->ports_.postUsage) return cannotPost(noReportServer);
                return self->ports_.postUsage(body);
            },
            // The counts go under their lock, off the GUI thread; the uninstall waits for it.
            [self, paths = paths_] {
                auto job = runJob([paths] {
                    try {
                        // A reset that throws is swallowed, so the job still finishes normally for
                        // whoever joined it.
                        WeekCounters(paths).reset();
                    } catch (const std::exception&) {
                    }
                });
                if (self) self->homeJobs().join(job);
            },
            ports_.reportServer.has_value(),
        };
        usage_ = std::make_unique<UsageReporter>(std::move(deps));
        connect(usage_.get(), &UsageReporter::changed, this, &AppModel::usageChanged);
    }
    return *usage_;
}

// True while a report could be sent, sharing is on and the notice hasn't been shown; turning
// sharing off is enough to make it false.
bool AppModel::usageNoticeDue() {
    UsageReporter& reporter = usage();
    return reporter.canSend() && reporter.isOn() && !reporter.noticeShown();
}

// The second flag implies the first: a link that still needs the path gives {true, false}, and no
// link gives {false, false}, whatever cliNeedsPath says.
AnonymousReport AppModel::anonymousReport(AnonymousReport::Reason reason) {
    const bool linked = commandLine_->cliStatus().kind == CLILink::Status::Kind::linked;
    return AnonymousReport::build(config_, snapshots_, {linked, linked && !commandLine_->cliNeedsPath()},
                                  WeekCounters(paths_).read(), std::string(ZumbrelVersion::current),
                                  SystemFacts::kernelMajor(SystemFacts::currentKernelRelease()),
                                  std::string(SystemFacts::architecture()), reason, clock_());
}

// Reads no model state, so the reporter's callback can use it once the model is gone.
AnonymousReport AppModel::emptyReport(AnonymousReport::Reason reason, Time now) {
    return AnonymousReport::build(ZumbrelConfig{}, {}, {false, false}, {}, std::string(ZumbrelVersion::current), 0,
                                  std::string(SystemFacts::architecture()), reason, now);
}

// The result goes to setActionError whether or not the change was refused, and the caller gets the
// same value.
AppModel::Refusal AppModel::setUsageSharing(bool on) {
    Refusal refused = usage().setSharing(on);
    setActionError(refused);
    return refused;
}

void AppModel::acknowledgeUsageNotice() {
    setActionError(usage().acknowledgeNotice());
}

// The returned future finishes on both paths, stopped or reported. The refresh unwraps it, so a
// path that left it unfinished would keep the refresh from ending.
QFuture<void> AppModel::tickUsageAfter(QFuture<void> pass, std::stop_token stop) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Watched, not continued: the pass's future may have other waiters.
    auto* watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture, so a pass that has already finished isn't missed.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, promise, stop] {
        watcher->deleteLater();
        if (stop.stop_requested()) {
            promise->finish();
            return;
        }
        // A stop while the report is on its way gives it up; the pass ends once it has.
        auto abort = std::make_shared<std::stop_callback<std::function<void()>>>(
            stop, std::function<void()>([self = QPointer<AppModel>(this)] {
                // A stop callback runs on whichever thread requests the stop, hence the hop to the
                // GUI thread. It tests usage_ directly, since usage() would create a reporter just
                // to stop it.
                postToGuiThread([self] {
                    if (self && self->usage_) self->usage_->stop();
                });
            }));
        auto* tick = new QFutureWatcher<void>(this);
        // Capturing abort keeps the stop callback registered while the report is under way;
        // dropping it earlier would leave a stop without effect on the tick.
        connect(tick, &QFutureWatcher<void>::finished, this, [tick, promise, abort] {
            tick->deleteLater();
            promise->finish();
        });
        tick->setFuture(usage().tick());
    });
    watcher->setFuture(pass);
    return promise->future();
}

}  // namespace zumbrel
