#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

#include "app/kit/PaneControls.hpp"
#include "app/support/ModelFixture.hpp"

namespace zumbrel::testing {

// A model over a temporary home for a settings pane to show, with the user's moves on its
// controls.
class SettingsPaneFixture : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        app = model(ports());
    }

    // What the pane's model takes from the desktop; none of it by default.
    virtual AppModel::Ports ports() { return {}; }

    // Changes config.json behind the model's back, then has the model read it, as the folder
    // watcher would.
    void edit(const std::function<void(ZumbrelConfig&)>& change) {
        ConfigStore(paths).update(change);
        app->reloadConfig();
    }

    // Picks the entry at `index` as the user does.
    static void choose(SettingsMenu& menu, int index) {
        menu.setCurrentIndex(index);
        emit menu.activated(index);
    }

    // The menu's entries by title, a divider as "—".
    static std::vector<QString> titles(const SettingsMenu& menu) {
        std::vector<QString> shown;
        for (const auto& entry : menu.entries()) shown.push_back(entry.divider ? QStringLiteral("—") : entry.title);
        return shown;
    }

    const Settings& settings() const { return app->config().settings; }

    std::unique_ptr<AppModel> app;
};

}  // namespace zumbrel::testing
