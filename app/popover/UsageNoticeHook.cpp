/*
 * Keeps one process-wide maker in a function-local static; until it is assigned, shows() is false
 * without asking the model.
 */
#include "app/popover/UsageNoticeHook.hpp"

#include "app/model/AppModel.hpp"

namespace zumbrel {

std::function<QWidget*(AppModel& model)>& UsageNoticeHook::make() {
    static std::function<QWidget*(AppModel&)> maker;
    return maker;
}

bool UsageNoticeHook::shows(AppModel& model) {
    return make() && model.usageNoticeDue();
}

}  // namespace zumbrel
