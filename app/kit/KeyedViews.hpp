#pragma once

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "app/kit/Layouts.hpp"

namespace zumbrel {

// Puts `views` first in `layout`, in that order, with a separator between two neighbours when
// `makeSeparator` is given. The separators in `separators` are reused, missing ones are made and
// extra ones dropped; the views are moved, never made again; what follows them in the layout
// stays after them.
void arrangeInOrder(QBoxLayout& layout, const std::vector<QWidget*>& views, std::vector<QWidget*>& separators,
                    const std::function<QWidget*()>& makeSeparator);

// The views of a list, one per key, at the start of a layout. An update keeps the view of every
// key still listed and brings it up to date, makes views only for new keys, drops the views of keys
// no longer listed and moves views only when the order changed. So whatever the user has open on
// a view (a menu, a tooltip) stays while its key does, and goes with it.
template <typename Key, typename View>
class KeyedViews {
public:
    explicit KeyedViews(QBoxLayout& layout, std::function<QWidget*()> makeSeparator = {})
        : layout_(&layout), makeSeparator_(std::move(makeSeparator)) {}

    // Brings the views in line with `items`, in their order: `keyOf(item)` is the item's key,
    // `make(item)` gives a new view (without a parent) for a key not shown yet, `refresh(view, item)`
    // brings a kept view up to date. A key listed twice is shown once. Views that go are hidden at
    // once and deleted on the next turn of the event loop, since the update may come from one of
    // their own menus. Gives whether views came, went or moved.
    template <typename Item, typename KeyOf, typename Make, typename Refresh>
    bool update(const std::vector<Item>& items, KeyOf keyOf, Make make, Refresh refresh) {
        std::map<Key, View*> kept;
        std::vector<View*> order;
        order.reserve(items.size());
        bool changed = false;
        for (const Item& item : items) {
            Key key = keyOf(item);
            if (kept.count(key) != 0) continue;
            View* view = nullptr;
            if (const auto found = byKey_.find(key); found != byKey_.end()) {
                view = found->second;
                byKey_.erase(found);
                refresh(*view, item);
            } else {
                view = make(item);
                changed = true;
            }
            kept.emplace(std::move(key), view);
            order.push_back(view);
        }
        for (const auto& [key, view] : byKey_) {
            layout_->removeWidget(view);
            dropLater(view);
            changed = true;
        }
        byKey_ = std::move(kept);
        if (order == order_ && !changed) return false;
        arrangeInOrder(*layout_, std::vector<QWidget*>(order.begin(), order.end()), separators_, makeSeparator_);
        order_ = std::move(order);
        return true;
    }

    // The views shown, in order.
    const std::vector<View*>& views() const { return order_; }
    // The view of `key`; null when none is shown.
    View* find(const Key& key) const {
        const auto found = byKey_.find(key);
        return found == byKey_.end() ? nullptr : found->second;
    }

private:
    QBoxLayout* layout_;
    std::function<QWidget*()> makeSeparator_;
    std::map<Key, View*> byKey_;
    std::vector<View*> order_;
    std::vector<QWidget*> separators_;
};

}  // namespace zumbrel
