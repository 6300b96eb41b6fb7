#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/platform/Error.hpp"
#include "core/process/LineStream.hpp"
#include "core/process/ProcessSession.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// Speaks line-delimited JSON-RPC to one running child: each message is one compact JSON object on
// one line of the child's input; answers are read from the child's output lines, passing over
// notifications, answers to other ids and a bounded amount of noise.
//
// The client never starts, waits for or ends the child; whoever made the session owns it. Requests
// and notifications run one at a time: a call made while a request waits for its answer waits its
// turn (the lock is held while waiting, because the waiting request is the only reader of the
// child's lines and any other call could only steal them). The client has no time-out of its own:
// the session's watchdog ends a child that never answers, and the waiting request then fails with
// `closed`.
class JSONRPCClient {
public:
    // How many lines that are not JSON objects one request passes over; the next one fails it.
    static constexpr int strayLineLimit = 19;
    // Characters (grapheme clusters) of the offending line kept in a `garbage` failure.
    static constexpr std::size_t sampleLength = 200;
    // Lines nested deeper than this are not read as JSON (they count as noise): the limit of
    // every JSON read.
    static constexpr int maximumDepth = json::maximumDepth;

    // The failures of a request.
    class Error : public zumbrel::Error {
    public:
        enum class Kind {
            closed,     // the child's output ended before the answer (stderr: its error output's tail)
            rpc,        // the answer carried an error object
            garbage,    // the twentieth line that is not a JSON object arrived while waiting
            malformed,  // the answer carried neither an error object nor a result
        };

        static Error closed(std::string stderrTail);
        static Error rpc(std::int64_t code, std::string message);
        static Error garbage(std::string sample);
        static Error malformed(std::string method, std::string detail);

        Kind kind() const noexcept { return kind_; }
        // closed: the error output's tail; garbage: the sample; rpc: the message; malformed: the
        // detail.
        const std::string& text() const noexcept { return text_; }
        // rpc only (0 otherwise).
        std::int64_t code() const noexcept { return code_; }
        // malformed only (empty otherwise).
        const std::string& method() const noexcept { return method_; }

        bool operator==(const Error& other) const noexcept {
            return kind_ == other.kind_ && text_ == other.text_ && code_ == other.code_ && method_ == other.method_;
        }

    private:
        Error(Kind kind, std::string description, std::string text, std::int64_t code, std::string method);

        Kind kind_;
        std::string text_;
        std::int64_t code_;
        std::string method_;
    };

    // Takes the session's line stream at once; nothing is written or read yet. The session must
    // outlive the client.
    explicit JSONRPCClient(ProcessSession& session);

    JSONRPCClient(const JSONRPCClient&) = delete;
    JSONRPCClient& operator=(const JSONRPCClient&) = delete;

    // Sends {"id", "method", "params"} with the next id (the first request is 1) and blocks until
    // the answer with that id arrives, passing over notifications, the child's own requests (objects
    // with a "method"), answers to other ids and up to `strayLineLimit` lines that are not JSON
    // objects. Returns the answer's "result" as compact JSON text ("null" for a null result); an
    // "error" object fails the request with `rpc`, an answer with neither with `malformed`.
    // The session's write errors (ProcessError, std::system_error) and the JSON writer's errors
    // (json::EncodeError, nlohmann::json::exception) pass through unchanged; nothing is written
    // then, and the request has still used its id. When `stop` is requested while waiting, the
    // request fails as `closed`, as if the child had gone.
    std::string request(std::string_view method, const Json::object_t& params = {}, std::stop_token stop = {});

    // Sends {"method", "params"} and returns without waiting for anything. Throws as `request`
    // does for writing.
    void notify(std::string_view method, const Json::object_t& params = {});

private:
    void send(const Json& message);
    std::string awaitAnswer(std::int64_t id, std::string_view method, std::stop_token stop);

    std::mutex mutex_;
    ProcessSession& session_;
    std::int64_t nextID_ = 0;
    std::shared_ptr<LineStream> lines_;
};

}  // namespace zumbrel
