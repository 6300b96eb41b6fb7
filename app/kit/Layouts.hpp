#pragma once

class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace zumbrel {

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
