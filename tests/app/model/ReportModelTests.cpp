/*
 * Checks ReportModel, the state behind the problem report form, and ReportPresenter, which decides
 * when a form is reused. Fakes for the diagnostics maker and the poster record each request and
 * hold it until the test answers, so a test can stop between any two steps. The usual path is
 * prepare, answer the diagnostics, fill in the form, send, answer the post, and then look at the
 * phase. Futures end through the event loop, which is why the tests wait on them instead of
 * reading them at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/ReportModel.hpp"
#include "app/model/ReportPresenter.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ReportFakes.hpp"
#include "core/support/Json.hpp"
#include "support/SystemText.hpp"

namespace zumbrel::report_model_tests {
namespace {

using testing::spinUntil;
using testing::waitFor;
using Kind = ReportModel::Phase::Kind;

using Diagnostics = testing::FakeDiagnostics;
using Poster = testing::FakePoster;

class ReportModelTest : public ::testing::Test {
protected:
    Diagnostics diagnostics;
    Poster poster;

    std::unique_ptr<ReportModel> make(std::optional<std::string> attached = std::nullopt) {
        return std::make_unique<ReportModel>(std::move(attached), diagnostics.maker(), poster.post());
    }

    // A model whose diagnostics are `text`, prepared.
    std::unique_ptr<ReportModel> prepared(const std::string& text) {
        // The maker is asked during prepare(), so the newest entry in `pending` is this model's.
        // Taking the last index rather than 0 keeps the helper usable for several models in one
        // test.
        auto model = make();
        auto done = model->prepare();
        diagnostics.answer(diagnostics.pending.size() - 1, text);
        EXPECT_TRUE(waitFor(done));
        return model;
    }
};

// The address is optional, so a blank one is valid, and surrounding whitespace is ignored.
// Otherwise it needs a single @, something before it, and a domain with a dot that is not at
// either end; inner spaces and a backtick are refused.
TEST_F(ReportModelTest, EmailValidity) {
    const std::vector<std::pair<QString, bool>> cases = {
        {"", true},          {"   \n", true},          {"ann@example.org", true},   {" ann@mail.example.org\n", true},
        {"a@b.c", true},     {"ann@example", false},   {"ann@.org", false},          {"ann@example.", false},
        {"@example.org", false}, {"ann example@x.org", false}, {"ann@exa@mple.org", false}, {"ann`@x.org", false},
        {"ann@x. org", false},
    };
    auto model = make();
    for (const auto& [email, valid] : cases) {
        model->setEmail(email);
        EXPECT_EQ(model->emailIsValid(), valid) << email.toStdString();
    }
    // A blank address is not sent.
    model->setEmail("  ");
    model->setDescription(" It broke. \n");
    // The description is trimmed and the blank address has no key at all. No diagnostics were
    // prepared, so they are absent too.
    EXPECT_EQ(json::parse(model->payload().toStdString()), (Json{{"description", "It broke."}}));
}

TEST_F(ReportModelTest, Limits) {
    const QString tooBig = "The report is too big to send. Turn off diagnostics, or shorten the description.";
    struct Case {
        std::string what;
        std::function<void(ReportModel&)> setUp;
        std::optional<QString> problem;
    };
    // Lengths are taken after trimming: 5000 letters with spaces around them pass. The addresses
    // are 2 + 248 + 4 = 254 characters, which passes, and 2 + 249 + 4 = 255, which does not.
    const std::vector<Case> cases = {
        {"description 5000", [](ReportModel& m) { m.setDescription("  " + QString(5000, 'd') + "\n"); }, std::nullopt},
        {"description 5001",
         [](ReportModel& m) { m.setDescription(QString(5001, 'd')); },
         QString("The description is 5001 characters; the limit is 5000.")},
        {"email 254",
         [](ReportModel& m) {
             m.setDescription("x");
             m.setEmail("a@" + QString(248, 'b') + ".org");
         },
         std::nullopt},
        {"email 255",
         [](ReportModel& m) {
             m.setDescription("x");
             m.setEmail("a@" + QString(249, 'b') + ".org");
         },
         QString("That email address is too long.")},
        {"blank description", [](ReportModel& m) { m.setDescription(" \n\t"); }, std::nullopt},
    };
    for (const auto& c : cases) {
        auto model = make();
        c.setUp(*model);
        const auto problem = model->problem();
        EXPECT_EQ(problem ? std::optional(QString::fromStdString(*problem)) : std::nullopt, c.problem) << c.what;
    }
    auto blank = make();
    // A blank description is no problem to show the user, yet it still keeps the report from being
    // sent; problem() and canSend() answer different questions.
    blank->setDescription(" \n");
    EXPECT_FALSE(blank->canSend());

    // The body in bytes and the formatted length in UTF-16 units, each at and one past its limit.
    // A three-byte character that is one unit long fills the body before the formatted length.
    for (const bool bytes : {true, false}) {
        const qsizetype limit = bytes ? ReportModel::bodyLimit : ReportModel::formattedLimit;
        // Builds a fresh model whose diagnostics carry the padding and returns its size with the
        // model, so the size and the verdict checked later belong to the same report.
        const auto measure = [&](const std::string& padding) {
            auto model = prepared(Json{{"x", padding}}.dump());
            model->setDescription("It broke.");
            return std::pair{bytes ? model->payload().size() : model->formattedLength(), std::move(model)};
        };
        // The size with empty padding: all that the description, the keys and the JSON punctuation
        // take up. What is left up to the limit is for the padding to fill.
        const qsizetype base = measure("").first;
        const std::string unit = bytes ? "\xE2\x82\xAC" : "a";
        std::string padding;
        for (qsizetype n = 0; n < (limit - base) / qsizetype(unit.size()); ++n) padding += unit;
        // Makes up what whole units cannot fill. With 10 bytes to go and a unit of 3, three units
        // give 9 and one "a" the tenth.
        padding += std::string((limit - base) % qsizetype(unit.size()), 'a');
        auto [at, atModel] = measure(padding);
        // Confirms the padding hit the limit exactly; otherwise the verdicts below would say
        // nothing about the boundary.
        ASSERT_EQ(at, limit);
        EXPECT_EQ(atModel->problem(), std::nullopt) << bytes;
        EXPECT_TRUE(atModel->canSend());
        // One more "a" is one byte and also one UTF-16 unit, so it passes the limit by exactly one
        // in both rounds.
        auto [past, pastModel] = measure(padding + "a");
        ASSERT_EQ(past, limit + 1);
        EXPECT_EQ(pastModel->problem(), tooBig.toStdString()) << bytes;
        EXPECT_FALSE(pastModel->canSend());
        // Without the diagnostics the report goes again.
        pastModel->setIncludeDiagnostics(false);
        EXPECT_EQ(pastModel->problem(), std::nullopt);
    }
}

TEST_F(ReportModelTest, AnswersOfTheServer) {
    struct Case {
        PostOutcome outcome;
        ReportModel::Phase phase;
    };
    // Answers from 200 to 299 count as sent, with 199 and 300 as the nearest failures on either
    // side. 429 has a message of its own, the other codes are quoted, and a failure without an
    // answer shows its own text unless the machine is offline.
    const std::vector<Case> cases = {
        {PostOutcome::answered(200), {Kind::sent, {}}},
        {PostOutcome::answered(204), {Kind::sent, {}}},
        {PostOutcome::answered(199), ReportModel::Phase::failed("The report server answered 199.")},
        {PostOutcome::answered(300), ReportModel::Phase::failed("The report server answered 300.")},
        {PostOutcome::answered(500), ReportModel::Phase::failed("The report server answered 500.")},
        {PostOutcome::answered(0), ReportModel::Phase::failed("The report server answered 0.")},
        {PostOutcome::answered(429),
         ReportModel::Phase::failed("Too many reports are coming in right now. Try again in a while.")},
        {PostOutcome::failed(PostOutcome::Failure::offline),
         ReportModel::Phase::failed(
             testing::onThisSystem("The Mac seems to be offline.", "The computer seems to be offline."))},
        {PostOutcome::failed(PostOutcome::Failure::other, "Connection refused."),
         ReportModel::Phase::failed("Connection refused.")},
    };
    for (const auto& c : cases) {
        auto model = prepared(R"({"app": {"version": "0.6.19"}})");
        int closed = 0;
        model->onClose = [&] { ++closed; };
        // Shortens the pause between a successful send and the closing of the form, so the test
        // need not sit through the normal one.
        model->closeDelay = std::chrono::milliseconds(20);
        model->setDescription("  It broke.\n");
        model->setEmail(" ann@example.org ");
        // The diagnostics are already there, so the post goes out within send() itself and can be
        // inspected before the loop runs.
        auto done = model->send();
        EXPECT_EQ(model->phase().kind, Kind::sending);
        EXPECT_FALSE(model->canSend());
        // A second send while one is on its way sends nothing.
        model->send();
        ASSERT_EQ(poster.bodies.size(), 1u);
        // The values are trimmed in the body, while the form keeps the text as it was typed.
        EXPECT_EQ(poster.bodies[0],
                  R"({"description":"It broke.","diagnostics":{"app":{"version":"0.6.19"}},"email":"ann@example.org"})");
        poster.answer(c.outcome);
        ASSERT_TRUE(waitFor(done));
        EXPECT_EQ(model->phase(), c.phase) << c.phase.message;
        if (c.phase.kind == Kind::sent) {
            // Sending has succeeded but the form is still open; it closes later, once, and the
            // phase stays as it was.
            EXPECT_EQ(closed, 0);
            EXPECT_TRUE(spinUntil([&] { return closed == 1; }));
            EXPECT_EQ(model->phase().kind, Kind::sent);
        } else {
            // Nothing typed is lost, and the report may go again.
            EXPECT_EQ(model->description(), "  It broke.\n");
            EXPECT_EQ(model->email(), " ann@example.org ");
            EXPECT_TRUE(model->canSend());
        }
        // The poster is shared by all the cases, and each one expects to find its own body at
        // index 0.
        poster.bodies.clear();
    }
}

TEST_F(ReportModelTest, SendPreparesTheDiagnosticsFirst) {
    auto model = make("boom");
    model->setDescription("It broke.");
    // Nothing was prepared beforehand, so this send has to ask for the diagnostics, passing the
    // attached error along, and can post only after they arrive.
    auto done = model->send();
    ASSERT_EQ(diagnostics.asked, (std::vector<std::optional<std::string>>{"boom"}));
    EXPECT_TRUE(poster.bodies.empty());
    // Diagnostics too big for the report end the send with the reason, nothing posted.
    diagnostics.answer(0, Json{{"x", std::string(60000, 'a')}}.dump());
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(model->phase(), ReportModel::Phase::failed(
                                  "The report is too big to send. Turn off diagnostics, or shorten the description."));
    EXPECT_TRUE(poster.bodies.empty());
    // Without them it goes, and nothing is prepared again.
    model->setIncludeDiagnostics(false);
    // Uses the same model after its failed send: a failure does not bar another attempt. With the
    // diagnostics off, the post leaves at once.
    done = model->send();
    ASSERT_EQ(poster.bodies.size(), 1u);
    EXPECT_EQ(poster.bodies[0], R"({"description":"It broke."})");
    // Still one request, so the second send did not gather the diagnostics again.
    EXPECT_EQ(diagnostics.asked.size(), 1u);
    // Text that isn't JSON is left out, without a failure.
    auto odd = prepared("not json");
    odd->setDescription("x");
    EXPECT_EQ(odd->payload(), R"({"description":"x"})");
    // One for the description and a fixed 400; diagnostics that cannot be parsed add nothing to
    // the length.
    EXPECT_EQ(odd->formattedLength(), 1 + 400);
}

// Dropping the model must not cancel a send. Whatever the rest of it needs has to be held by the
// running send, not reached through the model, in both of its stages.
TEST_F(ReportModelTest, ASendRunsToItsEndWhenTheModelIsDropped) {
    struct Case {
        const char* when;
        bool gathering;  // the diagnostics are still being gathered, else the post is on its way
    };
    for (const Case& c :
         {Case{"while the diagnostics are gathered", true}, Case{"while the post is on its way", false}}) {
        SCOPED_TRACE(c.when);
        // Starts the fake afresh so that index 0 is this case's request.
        diagnostics = {};
        poster.bodies.clear();
        auto model = c.gathering ? make("boom") : prepared(R"({"n": 1})");
        model->setDescription("It broke.");
        const auto ended = model->send();
        EXPECT_EQ(poster.bodies.size(), c.gathering ? 0u : 1u);
        model.reset();
        if (c.gathering) diagnostics.answer(0, R"({"n": 1})");
        // In the first case the post follows the diagnostics through the event loop, so it is
        // waited for; in the second it is already there.
        ASSERT_TRUE(spinUntil([&] { return poster.bodies.size() == 1; }));
        EXPECT_EQ(poster.bodies[0], R"({"description":"It broke.","diagnostics":{"n":1}})");
        // The send lasts until the post is answered, not merely until it has left.
        EXPECT_FALSE(ended.isFinished());
        poster.answer(PostOutcome::answered(204));
        EXPECT_TRUE(waitFor(ended)) << "the send ends, its outcome reaching nobody";
    }
}

// attach() acts according to the phase: it replaces the error while editing, is ignored while
// sending and once sent, and leads from a failure back to editing. Repeating the present text asks
// for nothing new.
TEST_F(ReportModelTest, AttachInEachPhase) {
    auto model = make("first");
    model->prepare();
    diagnostics.answer(0, R"({"n": 1})");
    ASSERT_TRUE(spinUntil([&] { return model->diagnostics().has_value(); }));

    // The same text changes nothing.
    model->attach("first");
    EXPECT_EQ(diagnostics.asked.size(), 1u);
    EXPECT_EQ(model->diagnostics(), R"({"n": 1})");

    // While editing: attached, and new diagnostics prepared for it.
    model->attach("second");
    EXPECT_EQ(model->attachedError(), "second");
    // The old diagnostics go at once, before the new ones arrive, so the form never pairs the new
    // error with those gathered for the old one.
    EXPECT_EQ(model->diagnostics(), std::nullopt);
    ASSERT_EQ(diagnostics.asked.size(), 2u);
    EXPECT_EQ(diagnostics.asked[1], "second");
    diagnostics.answer(1, R"({"n": 2})");
    ASSERT_TRUE(spinUntil([&] { return model->diagnostics().has_value(); }));

    // While sending and once sent: nothing.
    model->setDescription("x");
    auto sent = model->send();
    model->attach("third");
    EXPECT_EQ(model->attachedError(), "second");
    poster.answer(PostOutcome::answered(204));
    ASSERT_TRUE(waitFor(sent));
    // Tried again after the success: a sent report is closed to changes just like one on its way.
    model->attach("third");
    EXPECT_EQ(model->attachedError(), "second");
    EXPECT_EQ(diagnostics.asked.size(), 2u);

    // After a failure: back to editing, with new diagnostics.
    auto failing = prepared("{}");
    failing->setDescription("x");
    auto failed = failing->send();
    poster.answer(PostOutcome::answered(500));
    ASSERT_TRUE(waitFor(failed));
    failing->attach("later");
    EXPECT_EQ(failing->phase().kind, Kind::editing);
    EXPECT_EQ(failing->attachedError(), "later");
    // Looks at the last request, because `failing` shares the fake with the first model and its
    // preparation has already added an entry.
    EXPECT_EQ(diagnostics.asked.back(), "later");
}

// Two preparations are under way and the newer one finishes first. The late answer to the older
// one must not overwrite it, or the form would show diagnostics for an error no longer attached.
TEST_F(ReportModelTest, ASlowPreparationOvertakenByAttachIsDropped) {
    auto model = make("old");
    auto first = model->prepare();
    model->attach("new");
    ASSERT_EQ(diagnostics.asked.size(), 2u);
    diagnostics.answer(1, R"({"for": "new"})");
    ASSERT_TRUE(spinUntil([&] { return model->diagnostics().has_value(); }));
    diagnostics.answer(0, R"({"for": "old"})");
    // The loop runs for a while so that the late answer, if it were taken, would have arrived
    // before the check.
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(model->diagnostics(), R"({"for": "new"})");
    // Who waited for the first preparation is answered by the newer one.
    EXPECT_TRUE(first.isFinished());
}

TEST_F(ReportModelTest, CopyReport) {
    struct Case {
        QString email;
        bool include;
        std::string expected;
    };
    // The copied text keeps the description as typed, spaces included, but trims the address and
    // leaves its section out when blank. Diagnostics go in as plain text, so "not json" is copied
    // although a sent report would leave it out.
    const std::vector<Case> cases = {
        {"", false, "What happened:\n It broke. \n"},
        {" ann@example.org ", false, "What happened:\n It broke. \n\nReply to: ann@example.org\n"},
        {"", true, "What happened:\n It broke. \n\nDiagnostics:\nnot json\n"},
        {"ann@example.org", true, "What happened:\n It broke. \n\nReply to: ann@example.org\n\nDiagnostics:\nnot json\n"},
    };
    for (const auto& c : cases) {
        auto model = prepared("not json");
        std::vector<std::string> copied;
        // Takes the place of the clipboard and counts the calls as well: the list must hold
        // exactly one text.
        model->copy = [&](const std::string& text) { copied.push_back(text); };
        model->setDescription(" It broke. ");
        model->setEmail(c.email);
        model->setIncludeDiagnostics(c.include);
        model->copyReport();
        EXPECT_EQ(copied, std::vector<std::string>{c.expected});
        EXPECT_EQ(model->phase().kind, Kind::editing);
    }
}

// The presenter over a window that only counts what is done to it.
struct FakeWindow final : ReportWindowPort {
    bool visible = false;
    int centred = 0;
    int raised = 0;
    int closes = 0;
    bool isOnScreen() const override { return visible; }
    void dismiss() override {
        visible = false;
        ++closes;
    }
    // The first showing also comes through here, so `raised` counts it; `centred` goes up just
    // when the presenter asks for a new position.
    void bringForward(bool centre) override {
        visible = true;
        ++raised;
        if (centre) ++centred;
    }
};

// A form on screen is kept, with its typed text, and at most gets a new error. Once its window has
// been closed, the next show() makes a new model and a new window.
TEST_F(ReportModelTest, PresenterReusesAWindowOnScreenOnly) {
    // The shared pointers keep a closed window alive, so its counters can still be read after the
    // presenter has moved on to the next.
    std::vector<std::shared_ptr<FakeWindow>> windows;
    bool popoverOpen = true;
    int popoverCloses = 0;
    ReportPresenter presenter(
        [this](const std::optional<std::string>& attaching) { return make(attaching); },
        [&](ReportModel&) {
            windows.push_back(std::make_shared<FakeWindow>());
            return windows.back();
        },
        [&] { return popoverOpen; },
        [&] {
            popoverOpen = false;
            ++popoverCloses;
        });

    presenter.show("first error");
    EXPECT_EQ(popoverCloses, 1);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->centred, 1);
    // Owned by the presenter. It is good for comparing and for use while the first form lasts, but
    // not after a new form replaces it.
    ReportModel* model = presenter.model();
    EXPECT_EQ(model->attachedError(), "first error");
    model->setDescription("typed");

    // From the popover with an error: the same window and model, the new error attached.
    presenter.show("second error");
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(presenter.model(), model);
    EXPECT_EQ(model->attachedError(), "second error");
    EXPECT_EQ(model->description(), "typed");
    // Two showings raised the window twice but centred it once, so a window the user has moved
    // stays where it is.
    EXPECT_EQ(windows[0]->raised, 2);
    EXPECT_EQ(windows[0]->centred, 1);
    // From the menu: only brought forward.
    presenter.show(std::nullopt);
    EXPECT_EQ(model->attachedError(), "second error");
    EXPECT_EQ(windows[0]->raised, 3);

    // Cancel closes the window; the next opening is a new, empty form, centred again.
    model->onClose();
    EXPECT_FALSE(windows[0]->visible);
    presenter.show(std::nullopt);
    // The closed window is off screen, which is what makes the presenter build another instead of
    // raising the old one.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1]->centred, 1);
    EXPECT_EQ(presenter.model()->description(), "");
    EXPECT_EQ(presenter.model()->attachedError(), std::nullopt);
    // The popover was open for the first showing alone; later ones find it closed and leave it be.
    EXPECT_EQ(popoverCloses, 1);
}

}  // namespace
}  // namespace zumbrel::report_model_tests
