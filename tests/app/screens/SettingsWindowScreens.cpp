// The settings window's shell, with the panes of its table, and the About pane alone.

#include <chrono>

#include "app/model/AppModel.hpp"
#include "app/settings/AboutPane.hpp"
#include "app/settings/SettingsPanes.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"

namespace zumbrel {
namespace {

using testing::SampleAccount;

// Defined ahead of the registrations but read when a builder runs, which is after start-up.
const std::vector<SampleAccount> accounts = {{Provider::claude, "work", 0.32, 0.58, "max_5x"},
                                             {Provider::codex, "personal", 0.12, 0.4, "plus"}};

// Returns a home without a parent. Each caller hands it to the view it builds, and the view then
// deletes it.
testing::SampleHome* sampleHome() {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome(accounts, now);
    // Gives the request to open the getting-started view a handler that does nothing.
    home->model().requests().setOpenGettingStarted([] {});
    return home;
}

// The window's content at its first size, on `section`.
std::unique_ptr<QWidget> window(SettingsView::Section section) {
    auto* home = sampleHome();
    auto view = std::make_unique<SettingsView>(home->model(), settingsPanes());
    view->select(section);
    view->setFixedSize(900, 640);
    // The view works on the home's model, so the home has to live as long as the view. As a child
    // it is deleted by QWidget's destructor, after SettingsView's own has run.
    home->setParent(view.get());
    return view;
}

const screens::Registration general("settings-window-general", [](ColorScheme) {
    return window(SettingsView::Section::general);
});

const screens::Registration about("settings-window-about", [](ColorScheme) {
    return window(SettingsView::Section::about);
});

const screens::Registration aboutPane("about-pane", [](ColorScheme) {
    auto* home = sampleHome();
    auto pane = std::make_unique<AboutPane>(home->model().requests(), QStringLiteral("~/.zumbrel"), true);
    // The width a pane has in the window of 900 above: what the sidebar and one more pixel leave.
    pane->setFixedWidth(900 - SettingsView::sidebarWidth - 1);
    home->setParent(pane.get());
    return std::unique_ptr<QWidget>(std::move(pane));
});

}  // namespace
}  // namespace zumbrel
