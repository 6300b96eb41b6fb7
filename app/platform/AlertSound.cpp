/*
 * Passes the request to Qt's static beep, which picks the platform's sound.
 */
#include "app/platform/AlertSound.hpp"

#include <QtWidgets/QApplication>

namespace zumbrel {

void playAlertSound() { QApplication::beep(); }

}  // namespace zumbrel
