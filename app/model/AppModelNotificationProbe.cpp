// Whether the notification server shows notices, asked again on the settings window's behalf.

#include "app/model/AppModel.hpp"
#include "app/model/NotificationPort.hpp"

namespace zumbrel {

void AppModel::probeNotifications() {
    if (notifications_) notifications_->probe();
}

}  // namespace zumbrel
