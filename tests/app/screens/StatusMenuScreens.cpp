// The tray icon's context menu, open at its Terminal submenu.

#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <chrono>

#include "app/model/AppModel.hpp"
#include "app/popover/StatusItemMenu.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"

namespace zumbrel {
namespace {

// `menu` as it looks open: shown for a moment, drawn, then closed again.
QLabel* drawn(QMenu& menu) {
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    auto* picture = new QLabel;
    picture->setPixmap(menu.grab());
    menu.hide();
    return picture;
}

const screens::Registration statusMenu("status-menu", [](ColorScheme) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto view = std::make_unique<QWidget>();
    auto* home = new testing::SampleHome({{Provider::claude, "work", 0.32, 0.58, "max_5x"}}, now);
    home->setParent(view.get());
    home->model().herdrInstalled = [] { return false; };
    StatusItemMenu menu(home->model());
    emit menu.menu().aboutToShow();
    auto* layout = new QHBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(drawn(menu.menu()), 0, Qt::AlignTop);
    layout->addWidget(drawn(menu.terminalMenu()), 0, Qt::AlignTop);
    layout->addStretch();
    return view;
});

}  // namespace
}  // namespace zumbrel
