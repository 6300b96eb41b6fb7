#include "app/settings/SettingsPanes.hpp"

#include "app/settings/AboutPane.hpp"

namespace zumbrel {

SettingsView::Panes settingsPanes() {
    using Section = SettingsView::Section;
    return {
        {Section::about, SettingsView::pane<AboutPane>()},
    };
}

}  // namespace zumbrel
