#pragma once

namespace zumbrel {

// The desktop's alert sound, for an action that can't be done.
void playAlertSound();

}  // namespace zumbrel
