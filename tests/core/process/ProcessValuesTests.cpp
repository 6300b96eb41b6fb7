/*
 * Checks the plain values around processes without starting any: equality and hashing of specs,
 * text views of results, error descriptions, and the JSON form of a fingerprint. These values are
 * compared, used as set keys or written out as text, so the tests fix which differences count and
 * what must survive a conversion.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "core/process/ProcessError.hpp"
#include "core/process/ProcessFingerprint.hpp"
#include "core/process/ProcessResult.hpp"
#include "core/process/ProcessSpec.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;

TEST(ProcessSpec, EqualityFollowsArgumentOrderButNotEnvironmentOrder) {
    ProcessSpec a{"/bin/tool", {"x", "y"}, {}, std::nullopt, 5s, std::nullopt};
    a.environment["A"] = "1";
    a.environment["B"] = "2";
    ProcessSpec b{"/bin/tool", {"x", "y"}, {}, std::nullopt, 5s, std::nullopt};
    b.environment["B"] = "2";
    b.environment["A"] = "1";
    EXPECT_EQ(a, b);
    // Equal specs must hash alike, or the set below would keep both.
    EXPECT_EQ(std::hash<ProcessSpec>{}(a), std::hash<ProcessSpec>{}(b));

    ProcessSpec swapped = a;
    swapped.arguments = {"y", "x"};
    EXPECT_NE(a, swapped);
    // A spec with an input set differs from one that has nullopt there.
    ProcessSpec withInput = a;
    withInput.stdin = "";
    EXPECT_NE(a, withInput);
    ProcessSpec inFolder = a;
    inFolder.currentDirectory = "/";
    EXPECT_NE(a, inFolder);

    const std::unordered_set<ProcessSpec> specs = {a, b, swapped, withInput, inFolder};
    // Five specs go in, but a and b are equal, so four remain.
    EXPECT_EQ(specs.size(), 4u);
}

TEST(ProcessResult, TextsReplaceIllFormedBytesAndKeepTheRawBytes) {
    // 0xFF and 0xFE can never occur in UTF-8, and each gets a replacement of its own. The final
    // 0xC3 opens a two-byte character that never comes, and is replaced too.
    ProcessResult result{0, "ok \xFF\xFE", "caf\xC3\xA9 \xC3", false};
    EXPECT_EQ(result.stdoutText(), "ok \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(result.stderrText(), "caf\xC3\xA9 \xEF\xBF\xBD");
    EXPECT_EQ(result.stdout, "ok \xFF\xFE");
}

TEST(ProcessError, DescriptionsAndEquality) {
    const auto missing = ProcessError::spawnFailed("/usr/bin/tool", 2);
    EXPECT_STREQ(missing.what(), "Could not start /usr/bin/tool: No such file or directory");
    EXPECT_EQ(missing.kind(), ProcessError::Kind::spawnFailed);
    EXPECT_EQ(missing, ProcessError::spawnFailed("/usr/bin/tool", 2));
    // Both the error number and the program count: 13 (EACCES) in place of 2 (ENOENT) makes a
    // different error.
    EXPECT_FALSE(missing == ProcessError::spawnFailed("/usr/bin/tool", 13));
    EXPECT_FALSE(missing == ProcessError::spawnFailed("/usr/bin/other", 2));
    EXPECT_STREQ(ProcessError::sessionClosed().what(), "The process session is closed.");
    EXPECT_FALSE(missing == ProcessError::sessionClosed());
}

TEST(ProcessFingerprint, JsonFormHasPidAndStartTime) {
    const ProcessFingerprint fingerprint{4242, 1234567.89};
    const Json j = fingerprint;
    EXPECT_EQ(j, Json::parse(R"({"pid": 4242, "startTime": 1234567.89})"));
    // The start time survives a round trip through text exactly.
    EXPECT_EQ(json::parse(json::dump(j)).get<ProcessFingerprint>(), fingerprint);

    // In turn: a fractional id, a missing start time, a missing id, an id of 2^32, which would
    // wrap to 0 in 32 bits, and a start time given as text. Each must be refused, not rounded,
    // defaulted or converted.
    for (const char* bad : {R"({"pid": 1.5, "startTime": 1})", R"({"pid": 1})", R"({"startTime": 1})",
                            R"({"pid": 4294967296, "startTime": 1})", R"({"pid": 1, "startTime": "1"})"})
        EXPECT_THROW(json::parse(bad).get<ProcessFingerprint>(), json::DecodeError) << bad;
}

}  // namespace
}  // namespace zumbrel
