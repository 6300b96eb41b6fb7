/*
 * Maps each settings section to a function that builds its page, so a page is constructed when its
 * function is called, not when the table is made. Each function takes the application model and
 * whether the page scrolls.
 */
#include "app/settings/SettingsPanes.hpp"

#include "app/kit/PlainText.hpp"
#include "app/model/AppModel.hpp"
#include "app/settings/AboutPane.hpp"
#include "app/settings/CommandLinePane.hpp"
#include "app/settings/GeneralPane.hpp"
#include "app/settings/LaunchPane.hpp"
#include "app/settings/MenuBarPane.hpp"
#include "app/settings/NotificationsPane.hpp"
#include "app/settings/PollingPane.hpp"

namespace zumbrel {

// `pane<T>()` serves pages built from the whole model; the lambdas pick out the parts that the
// other constructors take.
SettingsView::Panes settingsPanes() {
    using Section = SettingsView::Section;
    return {
        {Section::general, SettingsView::pane<GeneralPane>()},
        {Section::launch,
         [](AppModel& model, bool scrollable) -> QWidget* {
             return new LaunchPane(model.settings(), model.launching(), scrollable);
         }},
        {Section::notifications,
         [](AppModel& model, bool scrollable) -> QWidget* {
             // The page keeps references to both parts, so the model must outlive it.
             return new NotificationsPane(model.settings(), model.notifications(), scrollable);
         }},
        {Section::menuBar, SettingsView::pane<MenuBarPane>()},
        {Section::polling, SettingsView::pane<PollingPane>()},
        {Section::commandLine,
         [](AppModel& model, bool scrollable) -> QWidget* {
             return new CommandLinePane(model.commandLine(), model.launching(), model.requests(), scrollable);
         }},
        {Section::about,
         [](AppModel& model, bool scrollable) -> QWidget* {
             return new AboutPane(model.requests(), PlainText::text(model.shownHome()), scrollable);
         }},
    };
}

}  // namespace zumbrel
