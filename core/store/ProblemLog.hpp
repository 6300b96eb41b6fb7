#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/Redactor.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The most recent problems worth a problem report, oldest first, in the state document
// "problems". Messages are redacted before they are stored. A plain value; `record` blocks while
// it waits for the document's lock, which the command-line helper shares.
class ProblemLog {
public:
    struct Problem {
        Time at{};
        std::string area;  // what the system was doing: "check", "launch", "login", ...
        std::string message;

        Problem() = default;
        Problem(Time at, std::string area, std::string message)
            : at(at), area(std::move(area)), message(std::move(message)) {}
        bool operator==(const Problem&) const = default;
    };

    // How many problems are kept; older ones are dropped.
    static constexpr std::size_t limit = 50;

    ProblemLog(const ZumbrelPaths& paths, Redactor redactor, Clock clock);

    // Appends a problem with the message redacted, keeping the newest `limit`. Never fails: when
    // the home folder does not exist nothing is written, and a lock time-out, an unreadable
    // document or a failed write loses the problem silently.
    void record(std::string_view area, std::string_view message) const;

    // The stored problems, oldest first; empty when the document is missing or cannot be read.
    std::vector<Problem> recent() const;

    const JSONDocument<std::vector<Problem>>& document() const { return document_; }

private:
    JSONDocument<std::vector<Problem>> document_;
    std::filesystem::path home_;
    Redactor redactor_;
    Clock clock_;
};

void to_json(Json& j, const ProblemLog::Problem& v);
void from_json(const Json& j, ProblemLog::Problem& v);

}  // namespace zumbrel
