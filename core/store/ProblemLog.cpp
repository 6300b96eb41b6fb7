#include "core/store/ProblemLog.hpp"

#include <exception>

#include "core/platform/Files.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/StoreError.hpp"

namespace zumbrel {

ProblemLog::ProblemLog(const ZumbrelPaths& paths, Redactor redactor, Clock clock)
    : document_(StateStore(paths).document<std::vector<Problem>>("problems", [] { return std::vector<Problem>{}; })),
      home_(paths.root()),
      redactor_(std::move(redactor)),
      clock_(std::move(clock)) {}

void ProblemLog::record(std::string_view area, std::string_view message) const {
    try {
        // A missing home is not created here: the log writes only into a home that exists.
        if (!files::exists(home_)) return;
        Problem problem(clock_(), std::string(area), redactor_.text(message));
        document_.update([&](std::vector<Problem>& problems) {
            problems.push_back(std::move(problem));
            if (problems.size() > limit)
                problems.erase(problems.begin(), problems.end() - static_cast<std::ptrdiff_t>(limit));
        });
    } catch (const std::exception&) {
        // Logging a problem must never become a problem of its caller, whatever stopped it.
    }
}

std::vector<ProblemLog::Problem> ProblemLog::recent() const {
    try {
        return document_.read();
    } catch (const StoreError&) {
        // An unreadable or corrupt log shows no problems rather than failing whoever looks.
        return {};
    }
}

void to_json(Json& j, const ProblemLog::Problem& v) {
    j = Json::object();
    json::put(j, "at", v.at);
    json::put(j, "area", v.area);
    json::put(j, "message", v.message);
}

void from_json(const Json& j, ProblemLog::Problem& v) {
    v.at = json::required<Time>(j, "at");
    v.area = json::required<std::string>(j, "area");
    v.message = json::required<std::string>(j, "message");
}

}  // namespace zumbrel
