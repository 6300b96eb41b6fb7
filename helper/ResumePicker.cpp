#include "ResumePicker.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <istream>
#include <ostream>

#include "core/scoring/Scorer.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel::helper {

std::string ResumePicker::row(std::size_t number, const SessionSummary& session, Time now) {
    const auto age = std::max(Duration::zero(), now - session.modified);
    const double hours = std::chrono::duration<double>(age).count() / 3600.0;
    const std::string title = session.title && !session.title->empty() ? TerminalText::clean(*session.title)
                                                                        : std::string("(no title)");
    return std::to_string(number) + ". " + title + " · " + Scorer::spanText(hours) + " ago";
}

std::size_t ResumePicker::choose(const std::vector<SessionSummary>& sessions, std::istream& in, std::ostream& out,
                                 Time now) {
    const std::size_t count = std::min(sessions.size(), shown);
    if (count == 0) throw Error("There is no conversation to choose from.");
    out << "Conversations here, newest first:\n";
    for (std::size_t i = 0; i < count; ++i) out << "  " << row(i + 1, sessions[i], now) << '\n';
    for (;;) {
        out << "Continue which one? [1-" << count << ", Enter for 1] " << std::flush;
        std::string line;
        if (!std::getline(in, line)) {
            out << '\n';
            throw Error("No conversation was chosen, so nothing was launched.");
        }
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) return 0;
        const auto last = line.find_last_not_of(" \t\r");
        const std::string_view text(line.data() + first, last - first + 1);
        std::size_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size() && number >= 1 && number <= count) {
            return number - 1;
        }
    }
}

}  // namespace zumbrel::helper
