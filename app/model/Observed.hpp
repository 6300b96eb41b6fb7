#pragma once

#include <functional>
#include <utility>

namespace zumbrel {

// Assigns an observed member: stores `value` and calls `changed` (which emits the member's
// signal) only when it differs from the current value, so an equal value notifies nobody.
// Gives whether it changed.
template <class T, class U, class Changed>
bool assignObserved(T& member, U&& value, Changed&& changed) {
    if (member == value) return false;
    member = std::forward<U>(value);
    std::invoke(std::forward<Changed>(changed));
    return true;
}

}  // namespace zumbrel
