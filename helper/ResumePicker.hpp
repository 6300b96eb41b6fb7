#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/platform/Error.hpp"
#include "core/sessions/SessionIndex.hpp"
#include "core/support/Time.hpp"

namespace zumbrel::helper {

// The numbered choice of a conversation to continue, offered when a folder holds several and
// standard input is a terminal.
struct ResumePicker {
    // How many of the newest conversations are offered.
    static constexpr std::size_t shown = 9;

    // Lists `sessions` (newest first; at most `shown` of them) on `out`, numbered from 1, and reads
    // the choice from `in`: an empty line takes the newest, a number in range takes that one, and
    // anything else asks again. Gives the chosen index into `sessions`. Fails with Error when the
    // input ends without a choice.
    static std::size_t choose(const std::vector<SessionSummary>& sessions, std::istream& in, std::ostream& out,
                              Time now);

    // One line of the list: the number, the title (or "(no title)"), and how long ago the
    // conversation last changed.
    static std::string row(std::size_t number, const SessionSummary& session, Time now);
};

}  // namespace zumbrel::helper
