// A home the app can't write (a read-only mount the test process really can't write through):
// what a poll says of it, how the panel's footer and the settings page tell it, and how that goes
// once the home takes writes again.

#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/editing/ProfileRow.hpp"
#include "app/editing/ProfilesPane.hpp"
#include "app/kit/PlainText.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/model/Problems.hpp"
#include "app/popover/PopoverFooter.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/platform/Files.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/StoreError.hpp"
#include "core/usage/PollService.hpp"
#include "support/ReadOnlyMount.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ReadOnlyMount;
using testing::spinUntil;
using Kind = FooterStatus::Kind;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file system's words for a write to a read-only mount.
std::string readOnly() {
    return files::errnoText(EROFS);
}

class UnwritableHomeTest : public testing::ModelFixture {
protected:
    void SetUp() override {
        if (const auto& why = testing::whyNoReadOnlyMounts()) GTEST_SKIP() << *why;
        ModelFixture::SetUp();
    }

    // The sentence the store gives for the lock file `name` that can't be opened.
    std::string lockRefused(const std::string& name) const {
        return StoreError::io(paths.lockFile(name).string(), readOnly()).what();
    }
};

// The `finished` events of a refresh, as the service tells them from its poll threads.
struct Finished {
    std::mutex mutex;
    std::vector<PollService::Event::Finished> events;

    PollService::EventHandler handler() {
        return [this](const PollService::Event& event) {
            if (const auto* finished = std::get_if<PollService::Event::Finished>(&event.value)) {
                const std::lock_guard lock(mutex);
                events.push_back(*finished);
            }
        };
    }
};

// A poll that can't take its lock (the lock file can't be opened, or its folder can't be made) or
// can't store its snapshot says so with the file system's sentence and stores nothing; once the
// folder takes writes again, the next poll stores its snapshot and says nothing of the kind.
TEST_F(UnwritableHomeTest, APollSaysWhyItCouldNotWriteAndTheNextOneStoresOnceItCan) {
    struct Case {
        std::string name;
        // What is made read-only.
        std::function<fs::path()> folder;
        // Whether the locks folder is there before (a poll lock is taken in it).
        bool locksThere;
        // What the failed poll says, given its sentence.
        std::function<void(const std::string&)> check;
        // Whether the tool ran.
        bool ran;
    };
    const std::vector<Case> cases = {
        {"the home read-only", [&] { return paths.root(); }, true,
         [&](const std::string& said) { EXPECT_EQ(said, lockRefused("poll-claude-work")); }, false},
        {"the home read-only before any lock was taken", [&] { return paths.root(); }, false,
         [&](const std::string& said) {
             EXPECT_EQ(said, FileSystemError("create the folder", paths.locks(), EROFS).what());
         },
         false},
        {"its state folder read-only", [&] { return paths.state(); }, true,
         [&](const std::string& said) {
             const std::string written = "Couldn't write " + (paths.state() / ".snapshots.json.").string();
             EXPECT_EQ(said.substr(0, written.size()), written) << said;
             EXPECT_EQ(said.substr(said.size() - readOnly().size()), readOnly()) << said;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(paths.root());
        paths.prepare();
        add("work");
        measured("work", start - 10min, 0.25);
        if (!c.locksThere) fs::remove_all(paths.locks());
        fs::create_directories(paths.state());
        const std::string before = contents(paths.stateFile("snapshots.json"));
        const Profile work = ConfigStore(paths).load().profiles.at(0);
        const int polled = tool->polls;

        ReadOnlyMount mount(c.folder());
        Finished failed;
        {
            PollService service(paths, context(), [&](Provider) -> std::shared_ptr<const ProviderAdapter> { return tool; },
                                1, 2s);
            service.refresh({work}, Settings{}, PollService::Policy::force(), failed.handler());
        }
        ASSERT_EQ(failed.events.size(), 1u);
        ASSERT_TRUE(failed.events[0].homeError.has_value());
        c.check(*failed.events[0].homeError);
        EXPECT_FALSE(failed.events[0].stored);
        EXPECT_EQ(tool->polls - polled, c.ran ? 1 : 0);
        EXPECT_EQ(contents(paths.stateFile("snapshots.json")), before);
        if (!c.ran) {
            // The lock's failure is the last measurement's reason, not another check's.
            EXPECT_EQ(failed.events[0].outcome, FetchOutcome::unavailable(*failed.events[0].homeError));
        }

        mount.makeWritable();
        Finished stored;
        {
            PollService service(paths, context(), [&](Provider) -> std::shared_ptr<const ProviderAdapter> { return tool; },
                                1, 2s);
            service.refresh({work}, Settings{}, PollService::Policy::force(), stored.handler());
        }
        ASSERT_EQ(stored.events.size(), 1u);
        EXPECT_EQ(stored.events[0].homeError, std::nullopt);
        EXPECT_TRUE(stored.events[0].stored);
        EXPECT_EQ(StateStore(paths).snapshots().read().at(work.id).fetchedAt, start);
    }
}

// The panel over a read-only home: a refresh runs no tool and the footer says why, with the file
// system's sentence, as it says why a pin was refused (and the pin's row in Settings says so too).
// Once the home takes writes again, the footer's error goes with the first poll or change that
// writes there.
TEST_F(UnwritableHomeTest, TheFooterSaysTheHomeCantBeWrittenUntilAPollOrAChangeWritesThere) {
    struct Case {
        std::string name;
        std::function<void(PopoverView&, ProfilesPane&)> writeAgain;
    };
    // The entry of the account's menu in the profiles pane whose title begins with `title`.
    const auto pick = [](ProfilesPane& pane, const char* title) {
        for (ProfileRow* row : pane.rows())
            for (QAction* action : row->menu()->actions())
                if (action->text().startsWith(QString::fromUtf8(title))) action->trigger();
    };
    const std::vector<Case> cases = {
        {"a poll that stores its snapshot",
         [](PopoverView& view, ProfilesPane&) { view.footer()->refreshButton()->button()->click(); }},
        {"a change that is saved", [&](PopoverView&, ProfilesPane& pane) { pick(pane, "Pin"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's problems are written before its home goes.
        Problems::waitUntilDrained();
        fs::remove_all(paths.root());
        paths.prepare();
        add("work");
        measured("work", start - 2min, 0.25);
        const std::string config = contents(paths.config());
        auto app = model();
        std::vector<std::string> reported;
        app->requests().setOpenReport([&](const std::string& error) { reported.push_back(error); });
        PopoverView view(*app, false);
        view.show();
        ProfilesPane pane(*app, false);
        pane.show();
        ASSERT_EQ(view.footer()->status().kind, Kind::updated);
        const int polled = tool->polls;

        auto mount = std::make_unique<ReadOnlyMount>(paths.root());
        view.footer()->refreshButton()->button()->click();
        // A request joins the refresh under way: this one ends with it.
        ASSERT_TRUE(testing::waitFor(app->scheduler().run(PollService::Policy::force())));
        ASSERT_EQ(view.footer()->status().kind, Kind::couldntSave);
        const std::string lock = lockRefused("poll-claude-work");
        EXPECT_EQ(view.footer()->status().text, "Couldn't save");
        EXPECT_EQ(view.footer()->status().tip, lock);
        EXPECT_EQ(tool->polls, polled);
        auto* link = view.footer()->statusLine()->findChild<ReportLink*>();
        ASSERT_NE(link, nullptr);
        link->button()->click();
        EXPECT_EQ(reported, std::vector<std::string>{"Couldn't save: " + lock});

        pick(pane, "Pin");
        const std::string configLock = lockRefused("config");
        ASSERT_TRUE(spinUntil([&] { return app->actionError() == configLock; }));
        EXPECT_EQ(view.footer()->status().tip, configLock);
        ASSERT_EQ(pane.rows().size(), 1u);
        EXPECT_TRUE(pane.rows()[0]->refusalLine()->isVisibleTo(&pane));
        EXPECT_EQ(pane.rows()[0]->refusalLine()->text(), PlainText::text(configLock));
        EXPECT_EQ(contents(paths.config()), config);

        mount->makeWritable();
        c.writeAgain(view, pane);
        ASSERT_TRUE(spinUntil([&] { return view.footer()->status().kind == Kind::updated; }));
        EXPECT_EQ(app->actionError(), std::nullopt);
        mount.reset();
        ASSERT_TRUE(spinUntil([&] { return app->refreshing().empty(); }));
    }
}

}  // namespace
}  // namespace zumbrel
