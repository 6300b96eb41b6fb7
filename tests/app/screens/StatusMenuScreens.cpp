// The tray icon's context menu, open at its Terminal submenu.

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <chrono>

#include "app/kit/Environment.hpp"
#include "app/model/AppModel.hpp"
#include "app/popover/StatusItemMenu.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"

namespace zumbrel {
namespace {

// `menu` as it looks open: shown for a moment, drawn, then closed again.
QLabel* drawn(QMenu& menu) {
    // popup() returns at once, where exec() would wait for a choice. The events processed next let
    // the menu take its size and appear before it is grabbed.
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    auto* picture = new QLabel;
    picture->setPixmap(menu.grab());
    // Hidden only after the grab. The label holds a pixmap of its own and doesn't need the menu
    // any more.
    menu.hide();
    return picture;
}

const screens::Registration statusMenu("status-menu", [](ColorScheme) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto view = std::make_unique<QWidget>();
    // The last argument replaces one port of the model: the check for herdr answers false on every
    // machine, so the menu looks the same whatever is installed.
    auto* home = new testing::SampleHome(
        {{Provider::claude, "work", 0.32, 0.58, "max_5x"}}, now, {}, std::nullopt,
        [](AppModel::Ports& ports, const ZumbrelPaths&) { ports.launching.herdrInstalled = [] { return false; }; });
    home->setParent(view.get());
    // Local to the builder: just the two pictures go into the view, so the menu may end with this
    // function.
    StatusItemMenu menu(home->model());
    // Emitted by hand so that what the menu prepares on opening is ready before either part is
    // drawn.
    emit menu.menu().aboutToShow();
    auto* layout = new QHBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(drawn(menu.menu()), 0, Qt::AlignTop);
    layout->addWidget(drawn(menu.terminalMenu()), 0, Qt::AlignTop);
    layout->addStretch();
    return view;
});

// The About box the menu's first item opens, as it is drawn inside its window's frame.
const screens::Registration aboutBox("status-menu-about", [](ColorScheme scheme) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto view = std::make_unique<QWidget>();
    auto* home = new testing::SampleHome({{Provider::claude, "work", 0.32, 0.58, "max_5x"}}, now);
    home->setParent(view.get());
    StatusItemMenu menu(home->model());
    emit menu.menu().aboutToShow();
    // The menu is never popped up here, so the signal above stands in for opening it. The first
    // action is then triggered as a click would, and aboutBox() has a dialog to return.
    menu.menu().actions().constFirst()->trigger();
    QDialog* box = menu.aboutBox();
    // The box is grabbed here and not placed in the view, so it must be given the scheme itself.
    // The events processed next let it settle before the grab.
    environment::setColorScheme(box, scheme);
    QApplication::processEvents();
    auto* picture = new QLabel;
    picture->setPixmap(box->grab());
    // Closed once its picture is taken, so it doesn't stay open behind the next one.
    box->close();
    auto* layout = new QHBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addStretch();
    return view;
});

}  // namespace
}  // namespace zumbrel
