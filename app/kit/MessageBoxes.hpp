#pragma once

class QAbstractButton;
class QMessageBox;

namespace zumbrel {

// Makes `box` at least as wide as a window manager's title bar needs to show the box's whole
// window title beside its buttons. A message box sizes itself to its texts and buttons alone, so
// a short question with short buttons got a title bar too narrow for its own title. Call it once
// the box has all its texts, before it is shown: setting a text later lays the box out anew.
void makeRoomForTitle(QMessageBox& box);

// Makes `cancel` both the button Return presses and the one Escape presses, so that only a click
// (or the keyboard focus moved there on purpose) confirms what the box's other button destroys.
void cancelByDefault(QMessageBox& box, QAbstractButton* cancel);

}  // namespace zumbrel
