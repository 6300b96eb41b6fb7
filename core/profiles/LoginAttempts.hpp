#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The mailbox between the app's sign-in sheet and a login run by the command-line helper in a
// terminal: the sheet makes an attempt id and puts it in the command it copies ("--attempt <id>");
// the helper records how that login ended under the id; the sheet reads it back. The state
// document "login-attempts" maps attempt ids to results; results a day old or older are dropped at
// the next record.
struct LoginAttempts {
    enum class Result { ok, failed };

    struct Entry {
        Result result = Result::ok;
        Time at{};  // when the result was recorded

        bool operator==(const Entry&) const = default;
    };

    using Entries = std::map<std::string, Entry>;

    // How long a recorded result is kept.
    static constexpr std::chrono::seconds maxAge{86'400};

    JSONDocument<Entries> document;
    // May be called from any thread.
    Clock now;

    explicit LoginAttempts(const ZumbrelPaths& paths, Clock now = systemNow);

    // A fresh attempt id: 8 random bytes as 16 lower-case hex digits.
    static std::string newID();
    // Whether the text has the form of an attempt id (exactly 16 characters of 0-9 and a-f).
    static bool isValid(std::string_view text);

    // Records the result under the id (replacing an earlier one) and drops entries a day old or
    // older, in one change of the document. An id of the wrong form is ignored without a change
    // and without an error. Fails with StoreError when the document cannot be read or written.
    void record(std::string_view id, Result result) const;
    // The result recorded under the id, or none; nothing is pruned. Fails with StoreError when the
    // document cannot be read.
    std::optional<Result> read(std::string_view id) const;
    // As `read`, with a failure giving none.
    std::optional<Result> result(std::string_view id) const noexcept;
};

void to_json(Json& j, const LoginAttempts::Entry& v);
void from_json(const Json& j, LoginAttempts::Entry& v);

namespace json {
template <>
struct EnumText<LoginAttempts::Result> {
    static constexpr std::string_view type = "LoginAttempts.Result";
    static constexpr std::array<std::pair<LoginAttempts::Result, std::string_view>, 2> cases = {{
        {LoginAttempts::Result::ok, "ok"},
        {LoginAttempts::Result::failed, "failed"},
    }};
};
}  // namespace json

}  // namespace zumbrel
