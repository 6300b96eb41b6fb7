/*
 * Drives a JSONRPCClient over a scripted FakeSession and checks both directions of the exchange:
 * the lines it writes and how it picks an answer out of the lines it reads. A test queues the
 * child's output, or produces it from a write hook, then calls request and compares the result
 * text or the thrown error with an exact value. The client is built on the session, so the session
 * has to be declared first and outlive it. Finishing the stream stands for the child ending its
 * output, which turns a request that is still waiting into a closed error carrying the session's
 * tail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "core/providers/codex/CodexTestSupport.hpp"
#include "core/process/ProcessError.hpp"
#include "core/providers/codex/JSONRPCClient.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using Error = JSONRPCClient::Error;
using testing::FakeSession;

// Makes filler for the noise limit, which the cases below place at 19 tolerated lines and a
// failing twentieth.
std::vector<std::string> repeated(const std::string& line, int count) {
    return std::vector<std::string>(count, line);
}

// Ordinary lookup finds this from the tests in the same namespace; argument-dependent lookup alone
// would search std. The left side is a copy, so chained additions build one script in order and
// leave their operands unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(JSONRPCClient, WritesOneCompactObjectPerLineAndNumbersRequestsOnly) {
    FakeSession session;
    // Both answers are queued before anything is asked, so each request has to find its own by id.
    // The second puts the result before the id, because key order carries no meaning.
    session.print({R"({"id":1,"result":{"userAgent":"codex"}})", R"({"result":{"b":[1,2.5,"x"]},"id":2})"});
    JSONRPCClient client(session);
    // Construction alone writes nothing; the first line goes out with the first request.
    EXPECT_TRUE(session.sent().empty());

    Json clientInfo = {{"name", "zumbrel"}, {"version", "0.6.19"}};
    EXPECT_EQ(client.request("initialize", {{"clientInfo", clientInfo}}), R"({"userAgent":"codex"})");
    // A notification carries no id and uses none up: initialize took 1, so account/read gets 2 and
    // not 3.
    client.notify("initialized");
    EXPECT_EQ(client.request("account/read"), R"({"b":[1,2.5,"x"]})");

    // Omitted params are still written as an empty object, and each message ends in a single
    // newline, which separates it from the next.
    EXPECT_EQ(session.sent(),
              (std::vector<std::string>{
                  R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"zumbrel","version":"0.6.19"}}})"
                  "\n",
                  R"({"method":"initialized","params":{}})"
                  "\n",
                  R"({"id":2,"method":"account/read","params":{}})"
                  "\n",
              }));
}

TEST(JSONRPCClient, FindsItsAnswerAmongOtherLinesOrFails) {
    const std::string answer = R"({"id":1,"result":{"ok":true}})";
    // Each repeat is an e plus a two-byte accent, so the line has 750 bytes and 500 code points
    // but 250 visible characters. Cutting it to 200 bytes or 200 code points would not give the
    // 200 repeats expected below.
    const std::string longLine = [] {
        std::string s;
        for (int i = 0; i < 250; ++i) s += "e\xCC\x81";  // e with a combining accent: one character
        return s;
    }();
    // Unclosed as well as deep. A parser that recursed once per bracket could run out of stack
    // here instead of rejecting the line.
    const std::string deep = std::string(100000, '[');
    // Well-formed JSON, 600 levels deep, so only a depth limit can turn it into noise.
    const std::string deepObject = [] {
        std::string s;
        for (int i = 0; i < 600; ++i) s += R"({"a":)";
        return s + "1" + std::string(600, '}');
    }();
    using Expected = std::variant<std::string, Error>;
    // The expected value is the result text of a request that answers, or else the error it must
    // throw.
    struct Case {
        std::string name;
        std::vector<std::string> output;
        Expected expected;
    };
    // The first case has 10 and then 9 noise lines, 19 in all, with seven JSON objects between
    // them that don't count, so the answer is still reached. One of those has id 1 but also a
    // method, which makes it a request from the child. In the blank-line case 17 plus the empty
    // line, 7 and [1,2] make 20, so [1,2] is the line quoted. Error codes that aren't whole 64-bit
    // numbers become 0, while the message is kept.
    const Case cases[] = {
        {"notifications, other ids, requests and empty objects are passed over without counting",
         repeated("noise", 10) +
             std::vector<std::string>{R"({"method":"configWarning","params":{"summary":"x"}})",
                                      R"({"id":2,"result":{}})", R"({"id":"1","result":"id as text"})",
                                      R"({"id":null,"result":1})", R"({"id":1.5,"result":1})",
                                      R"({"id":1,"method":"item/approve","params":{}})", "{}"} +
             repeated("noise", 9) + std::vector<std::string>{answer},
         std::string(R"({"ok":true})")},
        {"ids are compared as numbers", {R"({"id":1.0,"result":null})"}, std::string("null")},
        {"twentieth noise line fails, cut to 200 characters",
         repeated("noise", 19) + std::vector<std::string>{longLine, answer}, Error::garbage([&] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += "e\xCC\x81";
             return s;
         }())},
        {"blank lines, arrays and scalars are noise",
         repeated("noise", 17) + std::vector<std::string>{"", "7", "[1,2]", answer}, Error::garbage("[1,2]")},
        {"lines nested too deeply are noise", repeated("x", 18) + std::vector<std::string>{deepObject, deep},
         Error::garbage(std::string(200, '['))},
        {"empty object result", {R"({"id":1,"result":{}})"}, std::string("{}")},
        {"scalar result", {R"({"id":1,"result":"text"})"}, std::string(R"("text")")},
        {"only an id", {R"({"id":1})"}, Error::malformed("m", "response has no result")},
        {"error object",
         {R"({"id":1,"error":{"code":-32600,"message":"Not initialized"}})"},
         Error::rpc(-32600, "Not initialized")},
        {"error object wins over a result",
         {R"({"id":1,"error":{"code":1,"message":"no"},"result":{}})"},
         Error::rpc(1, "no")},
        {"error without code or message", {R"({"id":1,"error":{}})"}, Error::rpc(0, "")},
        {"error code and message of the wrong kind",
         {R"({"id":1,"error":{"code":"7","message":7}})"},
         Error::rpc(0, "")},
        {"error code written with a zero fraction",
         {R"({"id":1,"error":{"code":-32601.0,"message":"x"}})"},
         Error::rpc(-32601, "x")},
        {"error code a fraction", {R"({"id":1,"error":{"code":2.5,"message":"x"}})"}, Error::rpc(0, "x")},
        {"error code out of range", {R"({"id":1,"error":{"code":1e300,"message":"x"}})"}, Error::rpc(0, "x")},
        {"error code just past the 64-bit range",
         {R"({"id":1,"error":{"code":9223372036854775808,"message":"x"}})"},
         Error::rpc(0, "x")},
        {"error that is not an object is ignored",
         {R"({"id":1,"error":"bad","result":{"x":1}})"},
         std::string(R"({"x":1})")},
        {"output ends first", {R"({"id":"1","result":{}})"}, Error::closed("fatal: no config\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session and client for each case start the numbering again, so the request has id
        // 1 as the scripts assume.
        FakeSession session;
        session.tail = "fatal: no config\n";
        session.print(c.output);
        // With the stream ended, a client that passes over its answer fails as closed instead of
        // waiting for more output.
        session.stream->finish();
        JSONRPCClient client(session);
        try {
            const std::string result = client.request("m");
            // The alternative is asserted before std::get, which would otherwise throw
            // bad_variant_access and hide what was really answered.
            ASSERT_TRUE(std::holds_alternative<std::string>(c.expected)) << "answered " << result;
            EXPECT_EQ(result, std::get<std::string>(c.expected));
        } catch (const Error& e) {
            ASSERT_TRUE(std::holds_alternative<Error>(c.expected)) << "failed: " << e.what();
            const auto& expected = std::get<Error>(c.expected);
            EXPECT_EQ(e, expected);
            EXPECT_STREQ(e.what(), expected.what());
        }
    }
}

TEST(JSONRPCClient, CountsNoisePerRequestAndFailsWithAnEmptyTailToo) {
    FakeSession session;
    // Each answer follows 19 noise lines. A count carried over from the first request would reach
    // 20 at the first noise line of the second.
    session.print(repeated("noise", 19) + std::vector<std::string>{R"({"id":1,"result":1})"} + repeated("noise", 19) +
                  std::vector<std::string>{R"({"id":2,"result":2})"});
    session.stream->finish();
    JSONRPCClient client(session);
    EXPECT_EQ(client.request("a"), "1");
    EXPECT_EQ(client.request("b"), "2");
    // Both answers are used up and the stream has ended. No tail was set, so the closed error
    // carries an empty text.
    try {
        client.request("c");
        FAIL() << "answered";
    } catch (const Error& e) {
        EXPECT_EQ(e, Error::closed(""));
    }
}

TEST(JSONRPCClient, PassesWriteAndWriterFailuresOnUnchangedAndKeepsTheirIDsUsed) {
    FakeSession session;
    JSONRPCClient client(session);

    // The hook throws in place of the write. Request a has already taken id 1 by then, and the
    // failed notification takes none.
    session.failure = [] { throw ProcessError::sessionClosed(); };
    EXPECT_THROW(client.request("a"), ProcessError);
    EXPECT_THROW(client.notify("n"), ProcessError);
    session.failure = [] { throw std::system_error(EPIPE, std::generic_category(), "write"); };
    try {
        client.request("b");
        FAIL() << "written";
    } catch (const std::system_error& e) {
        // The original error code has to survive, so the client can't wrap the exception in an
        // error of its own.
        EXPECT_EQ(e.code(), std::error_code(EPIPE, std::generic_category()));
    }
    session.failure = nullptr;

    // Values the writer refuses: nothing reaches the child.
    EXPECT_THROW(client.request("c", {{"name", "caf\xE9"}}), Json::exception);
    // JSON has no notation for NaN, so the encoder throws its own error type. The lone byte E9 in
    // the request above fails because it isn't valid UTF-8.
    EXPECT_THROW(client.notify("n", {{"ratio", std::nan("")}}), json::EncodeError);
    EXPECT_TRUE(session.sent().empty());

    // Requests a, b and c used ids 1, 2 and 3 although they all failed, so d goes out as 4.
    // Reusing an id could match a late answer to the wrong request.
    session.print({R"({"id":4,"result":{}})"});
    EXPECT_EQ(client.request("d"), "{}");
    EXPECT_EQ(session.sent(), std::vector<std::string>{"{\"id\":4,\"method\":\"d\",\"params\":{}}\n"});
}

TEST(JSONRPCClient, AStopWhileWaitingFailsTheRequestAsClosed) {
    FakeSession session;
    session.tail = "still starting";
    JSONRPCClient client(session);
    // Declared before the thread that captures it, so the thread is joined before the stop source
    // is destroyed.
    std::stop_source stop;
    // Nothing is printed and the stream stays open, so the stop is what has to end the wait. The
    // delay gives the request time to start waiting first.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        client.request("a", {}, stop.get_token());
        FAIL() << "answered";
    } catch (const Error& e) {
        EXPECT_EQ(e, Error::closed("still starting"));
    }
    // A wide margin over the 100 ms delay, so a busy machine doesn't fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(JSONRPCClient, ConcurrentRequestsTakeTurnsInsteadOfTakingEachOthersAnswers) {
    FakeSession session;
    // The child answers each request a little later, with its own id as the result.
    std::vector<std::jthread> answers;
    // The write hook runs for requests from several threads, so adding to answers needs a lock.
    std::mutex answersMutex;
    session.onWrite = [&](const std::string& message) {
        const Json request = Json::parse(message);
        std::lock_guard lock(answersMutex);
        answers.emplace_back([&session, id = request["id"].get<int>()] {
            std::this_thread::sleep_for(20ms);
            // If two requests read the stream at once, one could take this line and pass over it
            // as a foreign id, leaving the other to wait for an answer that is gone.
            session.stream->yield(R"({"id":)" + std::to_string(id) + R"(,"result":)" + std::to_string(id) + "}");
        });
    };
    JSONRPCClient client(session);
    std::vector<std::string> results(8);
    {
        // Leaving this scope joins the eight callers, so results is complete before it is read.
        // Each caller writes its own element, which is why results needs no lock.
        std::vector<std::jthread> callers;
        for (size_t i = 0; i < results.size(); ++i) callers.emplace_back([&, i] { results[i] = client.request("m"); });
    }
    // Which caller gets which id depends on scheduling, so only the sorted set is fixed. With
    // one-digit ids, text order and number order agree.
    std::vector<std::string> sorted = results;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    // Clearing joins the answer threads. They don't take this lock themselves, so joining them
    // while holding it can't deadlock.
    std::lock_guard lock(answersMutex);
    answers.clear();
}

}  // namespace
}  // namespace zumbrel
