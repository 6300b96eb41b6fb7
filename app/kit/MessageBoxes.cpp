#include "app/kit/MessageBoxes.hpp"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

// What a title bar keeps beside its title: the window's buttons on one side and, for a centred
// title, as much again on the other.
constexpr int titleBarButtons = 200;

}  // namespace

void makeRoomForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    // Title bars draw their title in a bold face, mostly a little larger than the text of a window.
    const QFontMetrics metrics(Theme::font(14, QFont::Bold));
    const int wanted = metrics.horizontalAdvance(box.windowTitle()) + titleBarButtons;
    // The box takes its width from its layout's minimum: a row of its own that is that wide.
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

void cancelByDefault(QMessageBox& box, QAbstractButton* cancel) {
    if (auto* button = qobject_cast<QPushButton*>(cancel)) box.setDefaultButton(button);
    box.setEscapeButton(cancel);
}

}  // namespace zumbrel
