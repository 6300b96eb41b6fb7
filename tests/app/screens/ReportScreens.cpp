// The problem-report window in each phase, its "What's included" sheet, and the usage-sharing
// notice, group and what's-sent sheet.

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/kit/Environment.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/ReportModel.hpp"
#include "app/reports/ReportView.hpp"
#include "app/reports/UsageViews.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"

namespace zumbrel::report_screens {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The text ends in a line break, as the closing delimiter stands on its own line. The keys "mac"
// and "macOS" hold a processor type and a Linux system here, so go by the values and not by the
// key names.
const char* const sampleDiagnostics = R"({
  "accounts": [
    {
      "hidden": false,
      "id": "claude-work",
      "lastCheck": {
        "minutesAgo": 2,
        "result": "ok"
      },
      "plan": "max_5x",
      "state": "active",
      "tool": "claude"
    }
  ],
  "anonymousUsage": true,
  "app": {
    "build": "?",
    "version": "0.6.19"
  },
  "commandLine": "Installed",
  "mac": "x86_64",
  "macOS": "Debian GNU/Linux 12 (bookworm) · Linux 6.1.0",
  "projects": {
    "count": 2,
    "withRules": 1
  },
  "recentProblems": [],
  "tools": {
    "claude": "1.0.44"
  }
}
)";

// Runs the event loop until `done` holds (at most a second).
void settle(const std::function<bool()>& done) {
    // At most 200 rounds of up to 5 ms each make the second. `done` is checked before each round,
    // so a condition that already holds costs nothing. The caller isn't told whether it held or
    // the rounds ran out.
    for (int i = 0; i < 200 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The answers a picture's model waits for and never gets. They belong to the model and go with
// it, which cancels them: a send holds its poster, and a poster holding its own unanswered
// promise would keep both alive for good.
struct Unanswered : QObject {
    QPromise<std::string> diagnostics;
    QPromise<PostOutcome> post;
};

// A report model whose diagnostics are ready (or never, while `gathering`) and whose poster
// answers `status` (none: never answers), or fails with `failure` when one is given.
ReportModel* reportModel(std::optional<std::string> attached, bool gathering, std::optional<int> status,
                         PostOutcome::Failure failure = PostOutcome::Failure::none) {
    // Made before the model because both of its callbacks capture it; it gets its parent once the
    // model exists.
    auto* unanswered = new Unanswered;
    // A QPointer turns null when the object is deleted, so a callback that runs late finds no
    // promise instead of a dangling one.
    const QPointer<Unanswered> pending(unanswered);
    auto* model = new ReportModel(
        std::move(attached),
        [gathering, pending](const std::optional<std::string>&) {
            if (gathering && pending) {
                // Started but never given a result or finished, so the future stays pending and
                // the model stays in its gathering state.
                pending->diagnostics.start();
                return pending->diagnostics.future();
            }
            return QtFuture::makeReadyFuture(std::string(sampleDiagnostics));
        },
        [status, pending, failure](const QByteArray&) {
            // The failure is checked first. The offline picture passes no status and a failure,
            // and so gets a settled failure; checked the other way round, it would wait for an
            // answer for good.
            if (failure != PostOutcome::Failure::none) return settledPosting(PostOutcome::failed(failure));
            if (!status && pending) {
                pending->post.start();
                return Posting{pending->post.future(), [] {}};
            }
            // The 204 stands in only when there is no status and the promises are already gone;
            // otherwise the status given is the answer.
            return settledPosting(PostOutcome::answered(status.value_or(204)));
        });
    unanswered->setParent(model);
    // Long enough that a sent report doesn't close its window before the picture is taken.
    model->closeDelay = std::chrono::hours(1);
    return model;
}

// The form over `model` (which it comes to own), after `setUp`.
std::unique_ptr<QWidget> form(ReportModel* model, const std::function<void(ReportModel&)>& setUp = {}) {
    auto view = std::make_unique<ReportView>(*model);
    // The stand-ins take their places before the picture is measured.
    environment::setRenderingForScreenshot(view.get(), true);
    // The view refers to the model, so it also takes ownership and keeps it alive.
    model->setParent(view.get());
    model->prepare();
    // `setUp` may send the report, so the diagnostics should be there before it runs.
    settle([&] { return model->diagnostics().has_value(); });
    if (setUp) setUp(*model);
    // Waits for a send to come to its end. In the picture of a send under way no answer ever
    // comes, so the rounds run out and the form is drawn still sending. A form that isn't sending
    // passes at once.
    settle([&] { return model->phase().kind != ReportModel::Phase::Kind::sending || !model->diagnostics(); });
    return view;
}

// The attached problem, the description and the address are all filled in, but nothing is sent, so
// the 204 is never used.
const screens::Registration editing("report-editing", [](ColorScheme) {
    return form(reportModel("Couldn't launch claude-work: the terminal didn't answer within 10 seconds, so the command "
                            "was copied instead. Paste it into a terminal to start the session.",
                            false, 204),
                [](ReportModel& model) {
                    model.setDescription("Launching from the popover copied the command instead of opening Ghostty.");
                    model.setEmail("ann@example.org");
                });
});

// No attached problem and no `setUp`: the form as it first opens, once the diagnostics are ready.
const screens::Registration empty("report-empty", [](ColorScheme) {
    return form(reportModel(std::nullopt, false, 204));
});

const screens::Registration invalidEmail("report-invalid-email", [](ColorScheme) {
    return form(reportModel(std::nullopt, false, 204), [](ReportModel& model) {
        model.setDescription("The meter stays grey.");
        // The part after the @ has no dot, unlike the address in the filled-in form above.
        model.setEmail("ann@example");
    });
});

const screens::Registration tooLong("report-too-long", [](ColorScheme) {
    return form(reportModel(std::nullopt, false, 204), [](ReportModel& model) {
        // The sentence is 38 characters with its closing space, so the loop stops after 132
        // copies, at 5016 characters.
        QString text;
        while (text.size() <= 5000) text += QStringLiteral("The meter stays grey after waking up. ");
        model.setDescription(text);
    });
});

const screens::Registration sending("report-sending", [](ColorScheme) {
    // Neither a status nor a failure, so the poster hands out the promise that is never answered.
    return form(reportModel(std::nullopt, false, std::nullopt), [](ReportModel& model) {
        model.setDescription("The meter stays grey.");
        model.send();
    });
});

const screens::Registration sent("report-sent", [](ColorScheme) {
    return form(reportModel(std::nullopt, false, 204), [](ReportModel& model) {
        model.setDescription("The meter stays grey.");
        model.send();
    });
});

const screens::Registration failed("report-failed", [](ColorScheme) {
    // The server's answer is a 500 here, and the form also carries an attached problem.
    return form(reportModel("Timed out waiting for lock ~/.zumbrel/locks/state-snapshots.lock.", false, 500),
                [](ReportModel& model) {
                    model.setDescription("The meter stays grey.");
                    model.send();
                });
});

// After a failed send, Copy Report pressed: the copy says it is done.
const screens::Registration copied("report-failed-copied", [](ColorScheme) {
    auto view = form(reportModel(std::nullopt, false, 500), [](ReportModel& model) {
        model.setDescription("The meter stays grey.");
        model.send();
    });
    // form() always returns a ReportView, which is what makes this cast valid.
    auto* shown = static_cast<ReportView*>(view.get());
    // Replaced before the click, so that the button goes through its usual steps without touching
    // the clipboard.
    shown->model().copy = [](const std::string&) {};
    shown->copyButton()->click();
    return view;
});

const screens::Registration offline("report-failed-offline", [](ColorScheme) {
    // The failure decides the answer, so the missing status doesn't leave this send waiting.
    return form(reportModel(std::nullopt, false, std::nullopt, PostOutcome::Failure::offline), [](ReportModel& model) {
        model.setDescription("The meter stays grey.");
        model.send();
    });
});

// The sheet is built straight on the model, without the form around it, and then owns the model as
// the form would.
std::unique_ptr<QWidget> included(bool gathering) {
    auto* model = reportModel(std::nullopt, gathering, 204);
    auto sheet = std::make_unique<IncludedSheet>(*model, [] {});
    model->setParent(sheet.get());
    model->prepare();
    // While gathering, the condition holds at once, since waiting for diagnostics that never come
    // would only use up the rounds.
    settle([&] { return gathering || model->diagnostics().has_value(); });
    return sheet;
}

const screens::Registration includedGathering("report-included-gathering", [](ColorScheme) { return included(true); });
const screens::Registration includedReady("report-included-ready", [](ColorScheme) { return included(false); });

// A usage view over a sample home of a build with a report server (unless `sends` is false), after
// `setUp`.
std::unique_ptr<QWidget> usageView(const std::function<QWidget*(AppModel&)>& make,
                                   const std::function<void(AppModel&)>& setUp = {}, bool sends = true) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome(
        {{Provider::claude, "work", 0.32, 0.58, "max_5x"}, {Provider::codex, "personal", 0.1, 0.4, "plus"}}, now, {},
        std::nullopt, [sends](AppModel::Ports& ports, const ZumbrelPaths& paths) {
            // The preferences live in a folder under the sample user's home, so what a picture
            // stores stays with its own home.
            const fs::path prefs = paths.user().home / "prefs";
            fs::create_directories(prefs);
            ports.usagePreferences = Preferences(prefs, "com.quillspur.zumbrel");
            // Left unset when `sends` is false, which is how the home becomes one of a build
            // without a server.
            if (sends) ports.reportServer = QUrl("https://reports.example.com");
        });
    AppModel& model = home->model();
    // Runs before the view is made, so that the view is built on the changed settings.
    if (setUp) setUp(model);
    // `make` returns a bare pointer without a parent, and it is owned from here on.
    std::unique_ptr<QWidget> view(make(model));
    home->setParent(view.get());
    return view;
}

const screens::Registration notice("usage-notice", [](ColorScheme) {
    return usageView([](AppModel& model) {
        auto* view = new UsageNotice(model);
        view->setFixedWidth(340);
        return view;
    });
});

const screens::Registration group("usage-group", [](ColorScheme) {
    return usageView([](AppModel& model) {
        auto* view = new UsageSettingsGroup(model, [] {});
        view->setFixedWidth(600);
        return view;
    });
});

// Shared by the pictures that differ only in what `setUp` stores beforehand.
QWidget* whatsSent(AppModel& model) { return new WhatsSentSheet(model, [] {}); }

// Nothing has stored a last sending, and sharing is left as the home has it.
const screens::Registration sheetNeverSent("whats-sent-never-sent", [](ColorScheme) { return usageView(whatsSent); });

const screens::Registration sheetOff("whats-sent-off", [](ColorScheme) {
    return usageView(whatsSent, [](AppModel& model) { model.usage().setSharing(false); });
});

const screens::Registration sheetSent("whats-sent-sent-before", [](ColorScheme) {
    return usageView(whatsSent, [](AppModel& model) {
        // Three days before the screens' clock, so the age shown doesn't depend on the day the
        // picture is made. The version goes with the date, as the two describe one sending.
        model.usagePreferences()->setDate("UsageLastSent",
                                          std::chrono::time_point_cast<Time::duration>(screens::now()) - 72h);
        model.usagePreferences()->set("UsageLastSentVersion", "0.6.19");
    });
});

// A build without a report server: nothing is sent, and the sheet says so.
const screens::Registration sheetThisBuild("whats-sent-this-build",
                                           [](ColorScheme) { return usageView(whatsSent, {}, false); });

const screens::Registration sheetNeverList("whats-sent-never-list", [](ColorScheme) {
    return usageView([](AppModel& model) {
        auto* sheet = new WhatsSentSheet(model, [] {});
        // Clicked while the sheet is being made, so the picture shows it after the press.
        sheet->neverButton()->click();
        return sheet;
    });
});

}  // namespace
}  // namespace zumbrel::report_screens
