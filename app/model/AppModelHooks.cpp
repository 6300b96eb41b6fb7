// What the getting-started tour and the notification permission ask of the model.

#include <QtCore/QFuture>

#include "app/model/AppModel.hpp"
#include "app/model/NotificationPort.hpp"

namespace zumbrel {

bool AppModel::notificationsAuthorised() const {
    return notifications_ && notifications_->authorised();
}

QFuture<bool> AppModel::requestNotificationAuthorisation() const {
    return QtFuture::makeReadyFuture(notificationsAuthorised());
}

void AppModel::requestNotificationPermission() const {}

}  // namespace zumbrel
