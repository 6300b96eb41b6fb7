#include "core/store/UsageSharing.hpp"

namespace zumbrel {

bool UsageSharing::isOn(const Preferences& preferences) {
    return preferences.boolean(defaultsKey).value_or(true);
}

bool UsageSharing::isOn(const RealUser& user) {
    return isOn(Preferences::forAppFromProcess(user));
}

}  // namespace zumbrel
