#include "core/providers/codex/JSONRPCClient.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

// The line as a JSON object, or none when it is not one (unparsable, too deep, or another kind of
// value at the top level).
std::optional<Json> parseObject(const std::string& line) {
    try {
        Json parsed = json::parse(line);
        if (!parsed.is_object()) return std::nullopt;
        return parsed;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// A JSON number's value when it is a whole number within the 64-bit signed range (5.0 counts as
// 5); none for fractions, values out of range and anything that is not a number.
std::optional<std::int64_t> integralValue(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // -2^63 and 2^63 are exact in a double, so the bounds are exact too.
        const double lowest = -std::ldexp(1.0, 63);
        const double beyond = std::ldexp(1.0, 63);
        if (!std::isfinite(d) || std::trunc(d) != d || d < lowest || d >= beyond) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

JSONRPCClient::Error::Error(Kind kind, std::string description, std::string text, std::int64_t code,
                            std::string method)
    : zumbrel::Error(std::move(description)),
      kind_(kind),
      text_(std::move(text)),
      code_(code),
      method_(std::move(method)) {}

JSONRPCClient::Error JSONRPCClient::Error::closed(std::string stderrTail) {
    return Error(Kind::closed, "The process ended before answering.", std::move(stderrTail), 0, {});
}

JSONRPCClient::Error JSONRPCClient::Error::rpc(std::int64_t code, std::string message) {
    std::string description = "Error " + std::to_string(code) + ": " + message;
    return Error(Kind::rpc, std::move(description), std::move(message), code, {});
}

JSONRPCClient::Error JSONRPCClient::Error::garbage(std::string sample) {
    return Error(Kind::garbage, "The process printed unexpected output.", std::move(sample), 0, {});
}

JSONRPCClient::Error JSONRPCClient::Error::malformed(std::string method, std::string detail) {
    std::string description = "Malformed " + method + " response: " + detail;
    return Error(Kind::malformed, std::move(description), std::move(detail), 0, std::move(method));
}

JSONRPCClient::JSONRPCClient(ProcessSession& session) : session_(session), lines_(session.lines()) {}

void JSONRPCClient::send(const Json& message) {
    json::requireFinite(message);
    // Compact, and strict about invalid UTF-8: a message that cannot be written whole is not written.
    std::string text = message.dump();
    text.push_back('\n');
    session_.write(text);
}

std::string JSONRPCClient::request(std::string_view method, const Json::object_t& params, std::stop_token stop) {
    std::lock_guard lock(mutex_);
    const std::int64_t id = ++nextID_;
    Json message = Json::object();
    message["id"] = id;
    message["method"] = std::string(method);
    message["params"] = params;
    send(message);
    return awaitAnswer(id, method, std::move(stop));
}

void JSONRPCClient::notify(std::string_view method, const Json::object_t& params) {
    std::lock_guard lock(mutex_);
    Json message = Json::object();
    message["method"] = std::string(method);
    message["params"] = params;
    send(message);
}

std::string JSONRPCClient::awaitAnswer(std::int64_t id, std::string_view method, std::stop_token stop) {
    int strayLines = 0;
    while (true) {
        std::optional<std::string> line = lines_->next(stop);
        if (!line) throw Error::closed(session_.stderrTail());

        std::optional<Json> object = parseObject(*line);
        if (!object) {
            if (strayLines == strayLineLimit) throw Error::garbage(unicode::graphemePrefix(*line, sampleLength));
            ++strayLines;
            continue;
        }

        // Answers to other ids are not ours, and neither are notifications and requests from the
        // child: they carry a method, which an answer never does, and a request's id is counted by
        // the child, so it may well equal ours.
        const auto idMember = object->find("id");
        if (idMember == object->end() || integralValue(*idMember) != id) continue;
        if (object->contains("method")) continue;

        if (const auto error = object->find("error"); error != object->end() && error->is_object()) {
            std::int64_t code = 0;
            if (const auto c = error->find("code"); c != error->end()) code = integralValue(*c).value_or(0);
            std::string message;
            if (const auto m = error->find("message"); m != error->end() && m->is_string())
                message = m->get<std::string>();
            throw Error::rpc(code, std::move(message));
        }
        if (const auto result = object->find("result"); result != object->end()) {
            if (result->is_null()) return "null";
            return result->dump();
        }
        throw Error::malformed(std::string(method), "response has no result");
    }
}

}  // namespace zumbrel
