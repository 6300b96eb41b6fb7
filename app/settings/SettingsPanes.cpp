#include "app/settings/SettingsPanes.hpp"

#include "app/settings/AboutPane.hpp"
#include "app/settings/CommandLinePane.hpp"
#include "app/settings/GeneralPane.hpp"
#include "app/settings/LaunchPane.hpp"
#include "app/settings/MenuBarPane.hpp"
#include "app/settings/NotificationsPane.hpp"
#include "app/settings/PollingPane.hpp"

namespace zumbrel {

SettingsView::Panes settingsPanes() {
    using Section = SettingsView::Section;
    return {
        {Section::general, SettingsView::pane<GeneralPane>()},
        {Section::launch, SettingsView::pane<LaunchPane>()},
        {Section::notifications, SettingsView::pane<NotificationsPane>()},
        {Section::menuBar, SettingsView::pane<MenuBarPane>()},
        {Section::polling, SettingsView::pane<PollingPane>()},
        {Section::commandLine, SettingsView::pane<CommandLinePane>()},
        {Section::about, SettingsView::pane<AboutPane>()},
    };
}

}  // namespace zumbrel
