/*
 * Drives the problem-report window and its model through editing, sending, failed and sent, and
 * checks what the form shows in each. Most tests run on fakes whose answers the test releases by
 * hand, so a send can be held at a chosen point: a send needs the gathered diagnostics first, and
 * only then reaches the poster. The last two tests put a real network poster in front of a local
 * server to count deliveries. Results arrive through the Qt event loop, so a check that depends on
 * an answer spins the loop first, while typing and clicks show their effect at once.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/PlainButton.hpp"
#include "app/model/ReportModel.hpp"
#include "app/model/ReportPresenter.hpp"
#include "app/platform/NetworkPoster.hpp"
#include "app/reports/ReportView.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/LoopbackServer.hpp"
#include "app/support/ReportFakes.hpp"
#include "support/SystemText.hpp"

namespace zumbrel::report_view_tests {
namespace {

using testing::spinUntil;
using testing::waitFor;

// Sends the key straight to the widget, whether or not it has the focus, and returns once it has
// been handled, so checks can follow without spinning the loop. Qt offers a key that the target
// ignores to its parents in turn, which is how a key sent to one field can reach the form around
// it.
void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QCoreApplication::sendEvent(target, &down);
}

// The members are destroyed in reverse order: the window before the model it shows, and the model
// before the fakes it calls. Keep that order when adding to them.
class ReportViewTest : public ::testing::Test {
protected:
    testing::FakeDiagnostics diagnostics;
    testing::FakePoster poster;
    std::unique_ptr<ReportModel> model;
    std::unique_ptr<ReportWindow> window;
    // Counts the model's requests to close. The callback does nothing else, so the window stays up
    // and its form can still be read after a "close".
    int closes = 0;

    // Opens the form and returns once the model has asked for diagnostics. From then on answer(0,
    // ...) has a request to answer; a test that leaves it unanswered keeps the form in its
    // gathering state.
    void open(std::optional<std::string> attached = std::nullopt) {
        model = std::make_unique<ReportModel>(std::move(attached), diagnostics.maker(), poster.post());
        model->onClose = [this] { ++closes; };
        window = std::make_unique<ReportWindow>(*model);
        window->bringForward(true);
        ASSERT_TRUE(spinUntil([&] { return !diagnostics.pending.empty(); }));
    }
    ReportView& form() const { return *window->form(); }
    // Asks whether the widget would show if the window did, so the result doesn't hang on the
    // window itself being on screen.
    bool shown(QWidget* view) const { return view->isVisibleTo(window.get()); }
};

TEST_F(ReportViewTest, EachPhase) {
    open("boom");
    EXPECT_EQ(window->windowTitle(), "Report a Problem");
    EXPECT_EQ(window->width(), 520);
    // Editing: Send waits for a description.
    EXPECT_TRUE(shown(form().cancelButton()));
    EXPECT_TRUE(form().cancelButton()->isEnabled());
    EXPECT_FALSE(form().sendButton()->isEnabled());
    form().descriptionEditor()->setPlainText("It broke.");
    // The editor passes each change on to the model directly, and Send follows the model, so
    // neither check waits.
    EXPECT_EQ(model->description(), "It broke.");
    EXPECT_TRUE(form().sendButton()->isEnabled());
    EXPECT_FALSE(shown(form().statusLabel()));

    // Sending (the diagnostics still gathering): everything disabled but the sheet.
    form().sendButton()->click();
    // The button that opens the included-data sheet is left out of this list because it keeps
    // working during a send, as the click below shows.
    for (QWidget* field : std::initializer_list<QWidget*>{form().descriptionEditor(), form().emailField(),
                                                          form().diagnosticsBox(), form().cancelButton(),
                                                          form().sendButton()})
        EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(shown(form().statusLabel()));
    EXPECT_EQ(form().statusLabel()->text(), "Sending\u2026");
    form().showIncludedButton()->click();
    ASSERT_NE(form().includedSheet(), nullptr);
    auto* sheet = form().includedSheet()->findChild<IncludedSheet*>();
    // The sheet is opened before the diagnostics are in, so it starts with a placeholder. The same
    // label is read again after the answer, which proves that an open sheet updates in place.
    EXPECT_EQ(sheet->textLabel()->text(), "Gathering\u2026");
    // Escape does nothing while sending.
    press(&form(), Qt::Key_Escape);
    EXPECT_EQ(closes, 0);
    // This answer releases the held send: the body reaches the poster only now, and the open sheet
    // takes the gathered text.
    diagnostics.answer(0, R"({"ok": true})");
    ASSERT_TRUE(spinUntil([&] { return !poster.bodies.empty(); }));
    EXPECT_EQ(sheet->textLabel()->text(), R"({"ok": true})");
    sheet->doneButton()->click();
    // The sheet goes away in a later turn of the loop, so its absence has to be waited for.
    EXPECT_TRUE(spinUntil([&] { return form().includedSheet() == nullptr; }));

    // Failed: the message between its two halves, Copy Report and Try Again, no Cancel.
    poster.answer(PostOutcome::answered(500));
    ASSERT_TRUE(spinUntil([&] { return model->phase().kind == ReportModel::Phase::Kind::failed; }));
    EXPECT_FALSE(shown(form().cancelButton()));
    EXPECT_TRUE(shown(form().copyButton()));
    EXPECT_TRUE(form().retryButton()->isEnabled());
    EXPECT_TRUE(form().descriptionEditor()->isEnabled());
    const auto labels = window->findChildren<QLabel*>();
    // Looks through the visible labels for the whole sentence: the lead "Couldn't send: ", the
    // reason with the status 500, and the closing reassurance must stand together in one label.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->isVisible() &&
               label->text() == "Couldn't send: The report server answered 500. Nothing you typed was lost.";
    }));
    // Return anywhere but in the description is Try Again.
    press(form().emailField(), Qt::Key_Return);
    // No wait is needed for the second body: the diagnostics are already gathered, so the retry
    // posts during the key press itself.
    ASSERT_EQ(poster.bodies.size(), 2u);

    // Sent: thanks, no buttons, and the window closes by itself.
    model->closeDelay = std::chrono::milliseconds(10);
    // A 204 counts as delivered. The close delay was shortened just before, because the timer
    // starts when this answer comes in.
    poster.answer(PostOutcome::answered(204));
    ASSERT_TRUE(spinUntil([&] { return closes == 1; }));
    EXPECT_FALSE(shown(form().cancelButton()));
    EXPECT_FALSE(shown(form().retryButton()));
    EXPECT_FALSE(shown(form().sendButton()));
}

// After a failed send: Copy Report says on screen that it copied, and Escape closes the window
// (there is no Cancel to press then), from wherever the keyboard is.
TEST_F(ReportViewTest, AfterAFailedSendCopyReportSaysSoAndEscapeCloses) {
    open();
    std::vector<std::string> copied;
    // Takes the place of the clipboard, so the test can read the copied text and leaves the real
    // clipboard alone.
    model->copy = [&](const std::string& text) { copied.push_back(text); };
    form().descriptionEditor()->setPlainText("It broke.");
    // Answered before Send this time, so the send has nothing to wait for.
    diagnostics.answer(0, R"({"ok": true})");
    form().sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !poster.bodies.empty(); }));
    poster.answer(PostOutcome::answered(500));
    ASSERT_TRUE(spinUntil([&] { return model->phase().kind == ReportModel::Phase::Kind::failed; }));

    EXPECT_FALSE(shown(form().copiedNote())) << "nothing copied yet";
    form().copyButton()->click();
    ASSERT_EQ(copied.size(), 1u);
    // Only the beginning is compared: the heading and then the description as typed. The text that
    // follows is left open.
    EXPECT_TRUE(copied.front().starts_with("What happened:\nIt broke.\n")) << copied.front();
    EXPECT_TRUE(shown(form().copiedNote()));
    EXPECT_EQ(form().copiedText()->text(), "Report copied.");
    EXPECT_EQ(closes, 0);

    // Each widget gets one Escape and must cause exactly one close. The count goes back to 0 after
    // each, so a key handled twice, or not at all, is pinned to the widget named in the message.
    for (QWidget* focus : std::initializer_list<QWidget*>{form().descriptionEditor(), form().emailField(), &form()}) {
        press(focus, Qt::Key_Escape);
        EXPECT_EQ(closes, 1) << focus->metaObject()->className();
        closes = 0;
    }
    // The one body is from the first send, so none of the three Escapes was taken for a retry.
    EXPECT_EQ(poster.bodies.size(), 1u) << "Escape sent nothing";
}

TEST_F(ReportViewTest, AttachedBoxAndValidationLines) {
    open();
    EXPECT_FALSE(shown(form().attachedBox()));
    // Six hundred characters without a space are far more than two lines hold. The label must keep
    // the full text, so it can be selected and copied, while its height stays within two lines
    // plus 2 pixels.
    const std::string longError(600, 'e');
    // Attached while the window is already open: the box has to appear in the live form, not just
    // in one built with the text.
    model->attach(longError);
    EXPECT_TRUE(shown(form().attachedBox()));
    EXPECT_EQ(form().attachedLabel()->text().toStdString(), longError);
    EXPECT_TRUE(form().attachedLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_LE(form().attachedLabel()->maximumHeight(), 2 * form().attachedLabel()->fontMetrics().lineSpacing() + 2);

    // An empty address is no error, since the field is optional. "ann@example" is refused for want
    // of a dot in the domain, and adding ".org" clears the line.
    EXPECT_FALSE(shown(form().invalidEmailLabel()));
    form().emailField()->setText("ann@example");
    EXPECT_TRUE(shown(form().invalidEmailLabel()));
    form().emailField()->setText("ann@example.org");
    EXPECT_FALSE(shown(form().invalidEmailLabel()));

    EXPECT_FALSE(shown(form().problemLabel()));
    // One character over the limit: 5001 against 5000. The description isn't empty, so it is the
    // length alone that disables Send here.
    form().descriptionEditor()->setPlainText(QString(5001, 'x'));
    EXPECT_TRUE(shown(form().problemLabel()));
    EXPECT_EQ(form().problemLabel()->text(), "The description is 5001 characters; the limit is 5000.");
    EXPECT_FALSE(form().sendButton()->isEnabled());
}

TEST_F(ReportViewTest, KeysAndTheSheetWithDiagnosticsOff) {
    open();
    diagnostics.answer(0, R"({"app": 1})");
    ASSERT_TRUE(spinUntil([&] { return model->diagnostics().has_value(); }));
    // Return in the description is a line break, pasted HTML stays text.
    form().descriptionEditor()->setFocus();
    form().descriptionEditor()->setPlainText("one");
    // Setting the text leaves the cursor at its start. Without this move the break would go in
    // front and give "\none" instead of "one\n".
    form().descriptionEditor()->moveCursor(QTextCursor::End);
    press(form().descriptionEditor(), Qt::Key_Return);
    EXPECT_EQ(model->description(), "one\n");
    EXPECT_TRUE(poster.bodies.empty());
    form().descriptionEditor()->setPlainText("<b>bold</b>");
    EXPECT_EQ(model->description(), "<b>bold</b>");

    // Leaving the diagnostics out of the report doesn't discard them: the sheet still shows what
    // was gathered.
    form().diagnosticsBox()->setChecked(false);
    EXPECT_FALSE(model->includeDiagnostics());
    form().showIncluded();
    auto* sheet = form().includedSheet()->findChild<IncludedSheet*>();
    EXPECT_EQ(sheet->textLabel()->text(), R"({"app": 1})");
    // Return closes the sheet just as its Done button does.
    press(sheet, Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return form().includedSheet() == nullptr; }));

    // Escape while editing is Cancel.
    press(&form(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(ReportViewTest, WindowHidesOnCloseAndComesBackRestored) {
    open();
    EXPECT_TRUE(window->isOnScreen());
    // Bringing the window forward must also restore it from the minimized state. Dismissing it
    // afterwards takes it off the screen but leaves the object alive, so it can still be asked.
    window->showMinimized();
    window->bringForward(false);
    EXPECT_FALSE(window->isMinimized());
    window->dismiss();
    EXPECT_FALSE(window->isOnScreen());
}

// A report sent while its diagnostics are still gathered goes out, once, even when the user
// closes its window and opens "Report a Problem…" again before they are ready.
TEST(ReportWindowSending, ASendOutlivesItsWindowAndModel) {
    const testing::ServerIdentity identity = testing::makeIdentity();
    testing::LoopbackServer server(identity);
    server.answer = testing::response(204);
    NetworkPoster poster(QUrl(server.address().toString() + "/v1/report"), "content-type", std::chrono::seconds(20),
                         testing::trusting(identity));
    testing::FakeDiagnostics diagnostics;
    // Weak pointers, so this list doesn't keep a closed window alive and can tell whether the
    // presenter let go of it.
    std::vector<std::weak_ptr<ReportWindow>> windows;
    ReportPresenter presenter(
        [&](const std::optional<std::string>& attaching) {
            return std::make_unique<ReportModel>(attaching, diagnostics.maker(), poster.asPost());
        },
        [&](ReportModel& model) {
            auto window = std::make_shared<ReportWindow>(model);
            windows.push_back(window);
            return window;
        },
        {}, {});

    presenter.show(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return diagnostics.pending.size() == 1; }));
    auto first = windows.back().lock();
    first->form()->descriptionEditor()->setPlainText("It broke.");
    first->form()->sendButton()->click();
    // The diagnostics are still pending, so the report is held in the sending phase and hasn't
    // reached the server when the window closes.
    ASSERT_EQ(presenter.model()->phase().kind, ReportModel::Phase::Kind::sending);
    first->close();
    // The test's own reference must go as well, or the first window would outlive its closing and
    // the expired() check below would fail.
    first.reset();

    presenter.show(std::nullopt);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(windows.front().expired()) << "the closed window and its model are gone";
    auto second = windows.back().lock();
    EXPECT_TRUE(second->form()->descriptionEditor()->toPlainText().isEmpty()) << "a new, empty form";
    EXPECT_EQ(presenter.model()->phase().kind, ReportModel::Phase::Kind::editing);

    // Request 0 is the one made for the first window, whose model is gone by now; answering it
    // lets the held report go out.
    diagnostics.answer(0, R"({"app": {"version": "0.6.19"}})");
    ASSERT_TRUE(spinUntil([&] { return !server.received.empty(); }, std::chrono::seconds(20)));
    // The wait above ends at the first delivery. These 300 ms give a second one time to arrive
    // before the count is checked.
    testing::spinFor(std::chrono::milliseconds(300));
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_EQ(server.received[0].path, "/v1/report");
    // The body has no email entry, as that field was left empty.
    EXPECT_EQ(server.received[0].body, R"({"description":"It broke.","diagnostics":{"app":{"version":"0.6.19"}}})");
    EXPECT_EQ(presenter.model()->phase().kind, ReportModel::Phase::Kind::editing) << "the new form is untouched";
}

// A server that reads the report and hangs up without answering gets it once per Send: the user
// sees the offline line, and only Try Again sends it again.
TEST(ReportWindowSending, OneSendIsOneDelivery) {
    const testing::ServerIdentity identity = testing::makeIdentity();
    testing::LoopbackServer server(identity);
    // The server takes the request in and drops the connection, so the poster sees a failure
    // although the report was delivered. A silent resend would show up as a second entry in
    // received.
    server.hangUp = testing::HangUp::abrupt;
    NetworkPoster poster(QUrl(server.address().toString() + "/v1/report"), "content-type", std::chrono::seconds(20),
                         testing::trusting(identity));
    testing::FakeDiagnostics diagnostics;
    ReportModel model(std::nullopt, diagnostics.maker(), poster.asPost());
    ReportWindow window(model);
    window.bringForward(true);
    ASSERT_TRUE(spinUntil([&] { return diagnostics.pending.size() == 1; }));
    diagnostics.answer(0, R"({"app": {"version": "0.6.19"}})");
    ReportView& form = *window.form();
    form.descriptionEditor()->setPlainText("It broke.");
    const std::string offline =
        "Couldn't send: " + testing::onThisSystem("The Mac seems to be offline.", "The computer seems to be offline.") +
        " Nothing you typed was lost.";
    const auto offlineShown = [&] {
        const auto labels = window.findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* label) { return label->isVisible() && label->text().toStdString() == offline; });
    };
    struct Step {
        const char* what;
        PlainButton* button;
    };
    // The order matters: Try Again can be used only after the failure that Send causes. The
    // deliveries go from 0 to 1 in the first round and from 1 to 2 in the second.
    for (const Step& step : {Step{"Send", form.sendButton()}, Step{"Try Again", form.retryButton()}}) {
        SCOPED_TRACE(step.what);
        const std::size_t before = server.received.size();
        ASSERT_TRUE(step.button->isEnabled());
        step.button->click();
        // In the second round the phase is already failed before the click, so this wait relies on
        // the click itself switching the model back to sending.
        ASSERT_TRUE(spinUntil([&] { return model.phase().kind == ReportModel::Phase::Kind::failed; }));
        testing::spinFor(std::chrono::milliseconds(300));
        EXPECT_EQ(server.received.size(), before + 1);
        EXPECT_TRUE(offlineShown());
    }
}

}  // namespace
}  // namespace zumbrel::report_view_tests
