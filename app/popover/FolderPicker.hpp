#pragma once

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <optional>
#include <vector>

#include "core/model/ProfileID.hpp"

namespace zumbrel {

// Asks the user for the folder to start an account's session in.
namespace FolderPicker {

// Opens a folder panel for `profile` in the folder `start`, as a free-standing window brought to
// the front, and gives the folder chosen, or none when the user cancels or the panel goes away
// unanswered. Only a single folder can be chosen, never a file; a new folder can be made on the
// spot. The result comes once, on the GUI thread, when the panel is done.
QFuture<std::optional<QString>> pick(const ProfileID& profile, const QString& start);

// Opens a folder panel in `start` for new projects, in which several folders can be chosen at
// once, and gives them (none when the user cancels). Otherwise as `pick`.
QFuture<std::vector<QString>> pickProjects(const QString& start);

}  // namespace FolderPicker
}  // namespace zumbrel
