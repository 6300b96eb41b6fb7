/*
 * Lays views and separators out afresh by taking them all from the layout and inserting them again
 * from index 0, alternating.
 */
#include "app/kit/KeyedViews.hpp"

namespace zumbrel {

void arrangeInOrder(QBoxLayout& layout, const std::vector<QWidget*>& views, std::vector<QWidget*>& separators,
                    const std::function<QWidget*()>& makeSeparator) {
    for (QWidget* view : views) layout.removeWidget(view);
    for (QWidget* separator : separators) layout.removeWidget(separator);
    // The emptiness test keeps size() - 1, which is unsigned, from wrapping round; three views
    // want two separators, one view wants none.
    const std::size_t wanted = makeSeparator && !views.empty() ? views.size() - 1 : 0;
    while (separators.size() > wanted) {
        dropLater(separators.back());
        separators.pop_back();
    }
    while (separators.size() < wanted) separators.push_back(makeSeparator());
    // A view taken out of the layout and put back stays shown.
    int at = 0;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (i > 0 && i - 1 < separators.size()) layout.insertWidget(at++, separators[i - 1]);
        layout.insertWidget(at++, views[i]);
    }
}

}  // namespace zumbrel
