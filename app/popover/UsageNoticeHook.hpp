#pragma once

#include <functional>

class QWidget;

namespace zumbrel {

class AppModel;

// The usage-sharing notice of the accounts list and the empty state, made by the side that builds
// it (the app's entry hands it over). None: the popover shows no notice.
struct UsageNoticeHook {
    static std::function<QWidget*(AppModel& model)>& make();
    // Whether the popover shows the notice now: a maker is there and the model says it is due.
    static bool shows(AppModel& model);
};

}  // namespace zumbrel
