#pragma once

#include <string>
#include <string_view>

#include "core/support/Time.hpp"

namespace zumbrel {

// `date` with the weekday and the month abbreviated and the day as a number, no year and no time,
// in the locale's own order ("Mon, Dec 15" in US English, "Mo., 15. Dez." in German). `locale`
// and `zone` as TimeText::clock takes them.
std::string weekdayDate(Time date, std::string_view locale, std::string_view zone);
// The same in the user's locale for times and this machine's time zone.
std::string weekdayDate(Time date);

}  // namespace zumbrel
