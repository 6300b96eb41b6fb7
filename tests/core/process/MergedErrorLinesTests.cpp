/*
 * Checks sessions whose spec asks for error lines to be delivered among the output lines. Two
 * pipes then feed one stream of lines, while the error tail goes on collecting stderr by itself.
 * Short sleeps in the scripts set the order in which the two outputs arrive, as nothing else
 * orders writes to separate pipes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/process/LiveProcessRunner.hpp"
#include "ProcessTestSupport.hpp"

namespace zumbrel {
namespace {

using testing::shellSpec;

// Returns only when the stream reports its end, which with merging takes the end of both outputs.
std::vector<std::string> allLines(ProcessSession& session) {
    std::vector<std::string> lines;
    const auto stream = session.lines();
    while (auto line = stream->next()) lines.push_back(*line);
    return lines;
}

ProcessSpec merged(const std::string& script) {
    ProcessSpec spec = shellSpec(script);
    spec.mergeErrorLines = true;
    return spec;
}

TEST(LiveSessionMergedErrorLines, BothOutputsInterleaveByLineAndKeepTheErrorTail) {
    LiveProcessRunner runner;
    auto session = runner.session(
        merged("echo out1; sleep 0.1; echo err1 >&2; sleep 0.1; echo out2; printf 'err-partial' >&2; printf 'out-partial'"));
    auto lines = allLines(*session);
    EXPECT_EQ(session->waitForExit(), 0);
    ASSERT_EQ(lines.size(), 5u);
    // Only these three have a fixed order, given by the pauses of 0.1 seconds between them.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"out1", "err1", "out2"}));
    // Each output's unterminated rest comes when that output ends; the two end together here.
    std::sort(lines.begin() + 3, lines.end());
    EXPECT_EQ(lines[3], "err-partial");
    EXPECT_EQ(lines[4], "out-partial");
    // The tail holds the bytes as written, newline included, and takes nothing from stdout.
    EXPECT_EQ(session->stderrTail(), "err1\nerr-partial");
}

TEST(LiveSessionMergedErrorLines, TheLinesEndOnlyWhenBothOutputsHaveEnded) {
    LiveProcessRunner runner;
    // stdout closes 0.2 seconds before the last error line is written; a stream that ended with
    // the first closed pipe would lose that line. The second session checks the reverse.
    auto closedOutputFirst = runner.session(merged("echo first; exec 1>&-; sleep 0.2; echo 'still here' >&2"));
    EXPECT_EQ(allLines(*closedOutputFirst), (std::vector<std::string>{"first", "still here"}));
    auto closedErrorsFirst = runner.session(merged("echo first >&2; exec 2>&-; sleep 0.2; echo 'still here'"));
    EXPECT_EQ(allLines(*closedErrorsFirst), (std::vector<std::string>{"first", "still here"}));
}

TEST(LiveSessionMergedErrorLines, WithoutTheFlagErrorsStayOutOfTheLines) {
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("echo out; echo err >&2"));
    EXPECT_EQ(allLines(*session), (std::vector<std::string>{"out"}));
    EXPECT_EQ(session->waitForExit(), 0);
    EXPECT_EQ(session->stderrTail(), "err\n");
}

}  // namespace
}  // namespace zumbrel
