#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Mapping.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Settings.hpp"
#include "core/store/ZumbrelConfig.hpp"

namespace zumbrel {

class AppModel;

// The configuration as a settings page sees it: what is stored, the accounts a tool's fallback
// may name, and the writes of the settings. The configuration itself stays the app model's (it
// is reread when the file changes); this is the page's narrow way to it. Lives on the GUI thread.
class SettingsModel final : public QObject {
    Q_OBJECT

public:
    explicit SettingsModel(AppModel& model);

    // The configuration last read.
    const ZumbrelConfig& config() const;
    const Settings& settings() const { return config().settings; }
    // The accounts a tool's fallback may name.
    std::vector<Profile> choosableProfiles(Provider provider) const;

    // Each write goes through the app model's serial queue; its failure shows as the model's
    // action error, and the configuration is reread either way before the future ends, with the
    // failure's sentence (none when the change was made).
    QFuture<std::optional<std::string>> updateSettings(std::function<void(Settings&)> change);
    // Stores the tool's fallback; `auto` is stored as such.
    QFuture<std::optional<std::string>> setFallback(const Mapping& mapping, Provider provider);

signals:
    // The configuration was reread and differs from before.
    void configChanged();

private:
    AppModel& model_;
};

}  // namespace zumbrel
