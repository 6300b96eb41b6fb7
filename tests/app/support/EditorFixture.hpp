#pragma once

#include <gtest/gtest.h>

#include <QtCore/QFuture>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/model/ProjectEditorModel.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/projects/ProjectRegistry.hpp"
#include "core/store/ConfigStore.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

// A temporary home (and an app model over it on request) with three accounts (claude-home, claude-work, codex-main) and one project, the
// folder work/app registered at `start` with every tool on auto; the test opens editors on it.
class EditorFixture : public ModelFixture {
protected:
    std::string folder;

    void SetUp() override {
        ModelFixture::SetUp();
        fs::create_directories(dir / "work" / "app");
        folder = fs::canonical(dir / "work" / "app").string();
        edit([&](ZumbrelConfig& config) {
            config.profiles = {profile(Provider::claude, "home"), profile(Provider::claude, "work"),
                               profile(Provider::codex, "main")};
            config.projects.push_back(Project{.path = folder, .addedAt = start});
        });
    }

    Project::Registration registration() const { return {folder, start}; }

    // An account made at `created` (none: `start`), its folder in the home.
    Profile profile(Provider tool, const std::string& slug, ProfileState state = ProfileState::active,
                    bool hidden = false, std::optional<Time> created = std::nullopt) const {
        const fs::path home = paths.profiles() / std::string(provider::cliName(tool)) / slug;
        fs::create_directories(home);
        return Profile::make(tool, slug, slug, ProfileHome::makePath(home.string()), state, hidden,
                             created.value_or(start));
    }

    // Changes config.json as another part of the app, or the helper, would.
    void edit(const std::function<void(ZumbrelConfig&)>& change) const { ConfigStore(paths).update(change); }
    void editProject(const std::function<void(Project&)>& change) const {
        edit([&](ZumbrelConfig& config) { change(config.projects.front()); });
    }

    std::string file() const {
        std::ifstream in(paths.config(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    Project stored() const {
        const ZumbrelConfig config = ConfigStore(paths).load();
        const auto found = std::find_if(config.projects.begin(), config.projects.end(),
                                        [&](const Project& p) { return p.path == folder; });
        return found == config.projects.end() ? Project{} : *found;
    }

    std::unique_ptr<ProjectEditorModel> open(const ProjectEditorModel::Snapshots& snapshots = {}) const {
        return ProjectEditorModel::make(registration(), paths, snapshots);
    }

    // Saves and waits for the outcome.
    static bool save(ProjectEditorModel& editor) {
        QFuture<bool> saving = editor.save();
        EXPECT_TRUE(waitFor(saving));
        return saving.result();
    }

    std::string changedElsewhere() const { return ProjectError::changedElsewhere(folder).what(); }
};

}  // namespace zumbrel::testing
