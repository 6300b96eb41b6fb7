/*
 * Checks how a login-item model turns a service's status into its own state, using a fake service
 * whose answers and failures a test sets beforehand. The shared fixture hands the fake to the
 * model but keeps a raw pointer to it, so a test can alter the service behind the model's back,
 * call refresh or set, then compare the state, the count of change signals and the recorded
 * problem lines. The uninstall path needs no model object: it gets a bare fake and an output
 * stream that counts writes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/LoginItemModel.hpp"
#include "app/support/RecordedProblems.hpp"
#include "core/platform/Error.hpp"

namespace zumbrel {
namespace {

using testing::RecordedProblems;
using State = LoginItemModel::State;
using Status = LoginItemStatus;
using Strings = std::vector<std::string>;

// A login-item service that answers with a status the test sets, fails when told to, and notes
// its calls.
class FakeLoginItems final : public LoginItemService {
public:
    Status current = Status::notRegistered;
    // The status a successful register or unregister leaves.
    Status afterRegister = Status::enabled;
    Status afterUnregister = Status::notRegistered;
    // While this is set, register and unregister throw it as an Error and leave current as it was.
    // It isn't used up, so later calls fail too until a test changes it.
    std::optional<std::string> failure;
    Strings calls;

    Status status() const override { return current; }
    void registerItem() override { change("register", afterRegister); }
    void unregisterItem() override { change("unregister", afterUnregister); }
    void openLoginItemsSettings() override { calls.push_back("open settings"); }

private:
    // The call is noted before the throw, so a failed attempt still shows in calls; the uninstall
    // cases rely on that to expect unregister together with exit status 1.
    void change(const std::string& call, Status after) {
        calls.push_back(call);
        if (failure) throw Error(*failure);
        current = after;
    }
};

// Output that counts the writes reaching it, so a line written piecemeal shows.
class CountedOutput final : public std::stringbuf {
public:
    int writes = 0;

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        ++writes;
        writing = true;
        const auto written = std::stringbuf::xsputn(bytes, count);
        writing = false;
        return written;
    }
    // A single character written on its own (the buffer also calls this to grow, mid-write).
    int_type overflow(int_type c) override {
        // Outside a block write a lone character counts as a write, so a text and its newline sent
        // separately would come to 2 where the uninstall test allows 1.
        if (!writing) ++writes;
        return std::stringbuf::overflow(c);
    }

private:
    bool writing = false;
};

struct ModelUnderTest {
    // Declared ahead of the model, so it is in place before the model is built and outlives it.
    RecordedProblems problems;
    // Owned by the model, so this pointer is good just as long as the model lives.
    FakeLoginItems* service;
    std::unique_ptr<LoginItemModel> model;
    int changes = 0;

    explicit ModelUnderTest(Status status = Status::notRegistered) {
        auto fake = std::make_unique<FakeLoginItems>();
        fake->current = status;
        // The pointer has to be taken before the move on the next line, which leaves fake null.
        service = fake.get();
        model = std::make_unique<LoginItemModel>(std::move(fake));
        // The lambda holds this object's address, so a fixture must stay where it was built.
        QObject::connect(model.get(), &LoginItemModel::stateChanged, [this] { ++changes; });
    }
};

TEST(LoginItemModel, StartsFromTheStatusAndFollowsItOnRefresh) {
    const struct {
        Status status;
        State state;
    } cases[] = {
        {Status::notRegistered, State::disabled()},
        {Status::enabled, State::enabled()},
        {Status::requiresApproval, State::requiresApproval()},
        {Status::notFound, State::disabled()},
    };
    for (const auto& c : cases) {
        ModelUnderTest fresh(c.status);
        EXPECT_EQ(fresh.model->state(), c.state);

        ModelUnderTest refreshed;
        refreshed.service->current = c.status;
        refreshed.model->refresh();
        EXPECT_EQ(refreshed.model->state(), c.state);
        // A default fixture starts out disabled, so notRegistered and notFound bring no new state
        // and no signal, while enabled and requiresApproval signal once.
        EXPECT_EQ(refreshed.changes, c.state == State::disabled() ? 0 : 1);
    }
}

TEST(LoginItemModel, SettingShowsTheStatusTheSystemReportsAfterwards) {
    ModelUnderTest t;
    t.model->set(true);
    EXPECT_EQ(t.model->state(), State::enabled());
    t.model->set(false);
    EXPECT_EQ(t.model->state(), State::disabled());

    // Registered, but the system wants the user's approval first.
    t.service->afterRegister = Status::requiresApproval;
    t.model->set(true);
    EXPECT_EQ(t.model->state(), State::requiresApproval());
    EXPECT_EQ(t.service->calls, (Strings{"register", "unregister", "register"}));
    // One signal per step: disabled to enabled, back to disabled, then to requiresApproval.
    EXPECT_EQ(t.changes, 3);
    EXPECT_TRUE(t.problems.written().empty());
}

TEST(LoginItemModel, AFailureShowsUntilTheNextRefreshAndIsRecordedOncePerNewText) {
    ModelUnderTest t(Status::enabled);
    t.service->failure = "Couldn't remove the autostart entry ~/x: Is a directory.";
    t.model->set(false);
    EXPECT_EQ(t.model->state(), State::failed("Couldn't remove the autostart entry ~/x: Is a directory."));
    EXPECT_EQ(t.changes, 1);

    // The same failure again: nothing new to show or record.
    t.model->set(false);
    EXPECT_EQ(t.changes, 1);

    t.service->failure = "Couldn't write the autostart entry ~/x: No space left on device.";
    // The fake still reports enabled here, yet set(true) reaches it and fails, so a request that
    // matches the current status isn't skipped.
    t.model->set(true);
    EXPECT_EQ(t.model->state(), State::failed("Couldn't write the autostart entry ~/x: No space left on device."));
    EXPECT_EQ(t.problems.written(),
              (Strings{"app: Open at Login: Couldn't remove the autostart entry ~/x: Is a directory.",
                       "app: Open at Login: Couldn't write the autostart entry ~/x: No space left on device."}));

    // The app becoming active again shows the status, and leaving the failure records nothing.
    t.model->refresh();
    // The failed unregister and register left the fake at enabled, so that is what refresh finds.
    EXPECT_EQ(t.model->state(), State::enabled());
    EXPECT_EQ(t.problems.written().size(), 2u);

    // After the failure was cleared, the same failure is news again.
    t.model->set(true);
    EXPECT_EQ(t.problems.written().size(), 3u);

    // Assigning the state directly follows the same rule.
    t.model->setState(State::failed("Couldn't write the autostart entry ~/x: No space left on device."));
    // The assignment above repeats the failure already shown and adds no line, so this text
    // becomes the fourth, and moving on to disabled adds none.
    t.model->setState(State::failed("other"));
    t.model->setState(State::disabled());
    EXPECT_EQ(t.problems.written().back(), "app: Open at Login: other");
    EXPECT_EQ(t.problems.written().size(), 4u);
}

TEST(LoginItemModel, StatesAreEqualByKindAndFailureText) {
    EXPECT_EQ(State::failed("a"), State::failed("a"));
    EXPECT_NE(State::failed("a"), State::failed("b"));
    // A failure with an empty text is still a failure and must not pass for another kind.
    EXPECT_NE(State::failed(""), State::disabled());
    EXPECT_NE(State::enabled(), State::requiresApproval());
    EXPECT_EQ(State::failed("a").text(), "a");
    EXPECT_EQ(State::enabled().text(), "");
}

TEST(LoginItemModel, UnregisteringForAnUninstall) {
    const struct {
        Status status;
        std::optional<std::string> failure;
        Strings calls;
        int exitStatus;
        std::string errors;
    } cases[] = {
        {Status::notRegistered, std::nullopt, {}, 0, ""},
        {Status::notFound, std::nullopt, {}, 0, ""},
        // Nothing to turn off, so a broken service is never asked.
        {Status::notRegistered, "denied", {}, 0, ""},
        {Status::enabled, std::nullopt, {"unregister"}, 0, ""},
        {Status::requiresApproval, std::nullopt, {"unregister"}, 0, ""},
        {Status::enabled, "Operation not permitted", {"unregister"}, 1,
         "Couldn't turn off Open at Login: Operation not permitted\n"},
        {Status::requiresApproval, "denied \u2014 try again", {"unregister"}, 1,
         "Couldn't turn off Open at Login: denied \u2014 try again\n"},
    };
    for (const auto& c : cases) {
        FakeLoginItems service;
        service.current = c.status;
        service.failure = c.failure;
        CountedOutput output;
        std::ostream errors(&output);
        EXPECT_EQ(LoginItemModel::unregisterForUninstall(service, errors), c.exitStatus);
        EXPECT_EQ(service.calls, c.calls);
        EXPECT_EQ(output.str(), c.errors);
        // The message and its newline have to arrive as a single write; with nothing to report,
        // the stream isn't touched.
        EXPECT_EQ(output.writes, c.errors.empty() ? 0 : 1);
    }
}

}  // namespace
}  // namespace zumbrel
