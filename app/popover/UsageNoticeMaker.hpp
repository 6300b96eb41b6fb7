#pragma once

#include <functional>

class QWidget;

namespace zumbrel {

class AppModel;

// Makes the usage-sharing notice the accounts list and the empty state place while the model says
// it is due. The side that builds the popover gives it (the notice's view lives with the reports);
// none: the popover shows no notice.
using UsageNoticeMaker = std::function<QWidget*(AppModel& model)>;

}  // namespace zumbrel
