/*
 * Checks the way from raw output chunks to lines, and from a producing thread to a consuming one.
 * The reader returns the lines each chunk completes and holds back the unfinished rest until
 * finish. The stream passes lines between threads in order, and its next call blocks until a line,
 * the end or a stop request arrives.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/process/LineReader.hpp"
#include "core/process/LineStream.hpp"

namespace zumbrel {
namespace {

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsChunksIntoLines) {
    struct Case {
        std::vector<std::string> chunks;
        Lines lines;
        std::optional<std::string> rest;
    };
    // Only one "\r" directly before "\n" is removed, even when the two arrive in separate chunks.
    // Each invalid byte becomes U+FFFD, but a character split between chunks, such as C3 then A9,
    // must come out whole, so a chunk cannot be decoded by itself.
    const Case cases[] = {
        {{"a\r", "\nb\n"}, {"a", "b"}, std::nullopt},
        {{"x\r\r\n"}, {"x\r"}, std::nullopt},
        {{"\n", "\r\n"}, {"", ""}, std::nullopt},
        {{"one\ntwo\nthr", "ee\nfo", "ur"}, {"one", "two", "three"}, "four"},
        {{"end\r"}, {}, "end\r"},
        {{"mid\rdle\n"}, {"mid\rdle"}, std::nullopt},
        {{"\xFF\xFE\n"}, {"\xEF\xBF\xBD\xEF\xBF\xBD"}, std::nullopt},
        {{"caf\xC3", "\xA9\n"}, {"caf\xC3\xA9"}, std::nullopt},
        {{}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        LineReader reader;
        Lines lines;
        for (const auto& chunk : c.chunks)
            for (auto& line : reader.append(chunk)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.chunks);
        EXPECT_EQ(reader.finish(), c.rest) << ::testing::PrintToString(c.chunks);
        // The rest is handed out once.
        EXPECT_EQ(reader.finish(), std::nullopt);
    }
}

TEST(LineReader, LongLineInManySmallChunks) {
    LineReader reader;
    for (int i = 0; i < 100000; ++i) EXPECT_TRUE(reader.append("y").empty());
    const auto lines = reader.append("\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(100000, 'y'));
}

TEST(LineStream, HandsLinesOverInOrderAndEnds) {
    LineStream stream;
    std::jthread producer([&] {
        for (int i = 0; i < 1000; ++i) stream.yield(std::to_string(i));
        stream.finish();
        // Declared after the stream, the thread is joined before the stream is destroyed, so this
        // late call still has a live object.
        stream.yield("dropped");
    });
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(stream.next(), std::to_string(i));
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_TRUE(stream.finished());
}

TEST(LineStream, StopEndsAWaitingConsumer) {
    LineStream stream;
    std::stop_source source;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source.request_stop();
    });
    // A stop gives the same empty result as the end of the stream; finished() tells them apart.
    EXPECT_EQ(stream.next(source.get_token()), std::nullopt);
    EXPECT_FALSE(stream.finished());
}

}  // namespace
}  // namespace zumbrel
