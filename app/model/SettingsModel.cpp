/*
 * Forwards reads and writes to the app model and keeps no copy of the configuration, so the two
 * can't drift apart; the app model is held by reference and must outlive this object.
 */
#include "app/model/SettingsModel.hpp"

#include "app/model/AppModel.hpp"

namespace zumbrel {

SettingsModel::SettingsModel(AppModel& model) : model_(model) {
    // Signal to signal: the app model's change is passed on without a slot between.
    connect(&model_, &AppModel::configChanged, this, &SettingsModel::configChanged);
}

const ZumbrelConfig& SettingsModel::config() const {
    return model_.config();
}

std::vector<Profile> SettingsModel::choosableProfiles(Provider provider) const {
    return model_.choosableProfiles(provider);
}

QFuture<std::optional<std::string>> SettingsModel::updateSettings(std::function<void(Settings&)> change) {
    return model_.updateSettings(std::move(change));
}

QFuture<std::optional<std::string>> SettingsModel::setFallback(const Mapping& mapping, Provider provider) {
    return model_.setFallback(mapping, provider);
}

}  // namespace zumbrel
