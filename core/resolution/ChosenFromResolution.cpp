/*
 * Sorts a finished resolution into one weekly counter category by testing it in a fixed order.
 */
#include "core/resolution/ChosenFromResolution.hpp"

namespace zumbrel {

WeekCounters::Chosen chosenFromResolution(const ProfileResolver::Resolution& resolution) {
    using Source = ProfileResolver::Resolution::Source;
    // Tested first because an auto choice still carries a project or fallback source.
    if (resolution.viaAuto) return WeekCounters::Chosen::auto_;
    if (std::holds_alternative<Source::Flag>(resolution.source.value)) return WeekCounters::Chosen::explicit_;
    if (std::holds_alternative<Source::Fallback>(resolution.source.value)) return WeekCounters::Chosen::fallback;
    return WeekCounters::Chosen::project;
}

}  // namespace zumbrel
