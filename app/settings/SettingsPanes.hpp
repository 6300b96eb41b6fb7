#pragma once

#include "app/settings/SettingsView.hpp"

namespace zumbrel {

// The panes of the settings window's own sections, one row a section. Panes of the folders above
// (profiles, projects) are added by the app's entry.
SettingsView::Panes settingsPanes();

}  // namespace zumbrel
