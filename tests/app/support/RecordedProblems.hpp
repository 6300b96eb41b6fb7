#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Problems.hpp"
#include "app/support/EventLoop.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Redactor.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

// A temporary Zumbrel home whose problem log is the app's while the guard lives. Afterwards the
// recorder is back to having no log, with every write it queued done.
class RecordedProblems {
public:
    explicit RecordedProblems(bool install = true) {
        paths.prepare();
        if (install) Problems::setLog(log());
    }
    ~RecordedProblems() {
        Problems::resume();
        Problems::setLog(std::nullopt);
        Problems::waitUntilDrained();
    }
    RecordedProblems(const RecordedProblems&) = delete;
    RecordedProblems& operator=(const RecordedProblems&) = delete;

    // A log on this home; problems are stored as given (no home folder to write as "~").
    ProblemLog log() const { return ProblemLog(paths, Redactor({}, {}, {}), systemNow); }

    // The stored problems as "<area>: <message>", oldest first, once the writes queued so far
    // have run.
    std::vector<std::string> written() const {
        if (!waitFor(Problems::drained())) ADD_FAILURE() << "the problem queue did not drain";
        std::vector<std::string> lines;
        for (const auto& problem : log().recent()) lines.push_back(problem.area + ": " + problem.message);
        return lines;
    }

    TempDir tmp;
    ZumbrelPaths paths{tmp / "home", RealUser{tmp / "me", "/bin/sh", "me"}};
};

}  // namespace zumbrel::testing
