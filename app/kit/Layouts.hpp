#pragma once

#include <QtCore/QMargins>

class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace zumbrel {

// The insets that recur across views.
namespace Insets {
inline constexpr QMargins row{14, 12, 14, 12};     // a row's content inside its settings group or card
inline constexpr QMargins sheet{20, 20, 20, 20};   // a sheet's content inside its edges
inline constexpr QMargins box{12, 12, 12, 12};     // a status or example box: a symbol beside its text
inline constexpr QMargins smallBox{10, 8, 10, 8};  // a small rounded ground: a command, a tile, an attachment
inline constexpr QMargins caption{4, 0, 0, 0};     // a group's title, and a note or an error line under it
}  // namespace Insets

// The spacings that recur with them.
namespace Spacing {
inline constexpr int rowItems = 12;    // between a row's parts: its mark, its texts, its control
inline constexpr int titleDetail = 2;  // between a title and the detail line under it
}  // namespace Spacing

// A row or a column laid on `owner`, without margins, `spacing` between its items.
QHBoxLayout* tightRow(QWidget* owner, int spacing);
QVBoxLayout* tightColumn(QWidget* owner, int spacing);

// Takes `widget` away: hidden at once and deleted on the next turn of the event loop. When the
// keyboard focus is inside it, the focus is cleared rather than handed to the next widget, which
// would make a scroll area around them scroll that widget into view.
void dropLater(QWidget* widget);

// Takes every item out of `layout`. Their views are hidden at once and deleted on the next turn
// of the event loop, since the rebuild that clears them may come from one of their own buttons
// or menus. The focus is cleared as `dropLater` does.
void clearLater(QLayout& layout);

}  // namespace zumbrel
