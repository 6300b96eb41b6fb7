#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFuture>

#include <functional>
#include <optional>
#include <string>

namespace zumbrel {

// How one POST to the report server ended.
struct PostOutcome {
    enum class Failure {
        none,     // the server answered: `status` holds its status
        offline,  // no way to the server (no host, no connection, timed out)
        other,    // anything else; `message` is the sentence for the user
        aborted,  // the sender gave up on it
    };
    std::optional<int> status;
    Failure failure = Failure::none;
    std::string message;

    static PostOutcome answered(int status) { return {status, Failure::none, {}}; }
    static PostOutcome failed(Failure failure, std::string message = {}) { return {std::nullopt, failure, std::move(message)}; }
    bool operator==(const PostOutcome&) const = default;
};

// One POST under way: its outcome, always given once on the GUI thread, and the way to give it up
// (the outcome is then `aborted`, unless it had come already).
struct Posting {
    QFuture<PostOutcome> outcome;
    std::function<void()> abort;
};

// Posts a request body (JSON) to one endpoint of the report server.
using Post = std::function<Posting(const QByteArray& body)>;

// A post that ends at once with `outcome`, sending nothing.
Posting settledPosting(PostOutcome outcome);

}  // namespace zumbrel
