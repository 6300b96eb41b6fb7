#pragma once

#include <QtCore/QPromise>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Posting.hpp"
#include "app/model/ReportModel.hpp"

namespace zumbrel::testing {

// A diagnostics maker whose answers the test gives, one per call, in any order.
struct FakeDiagnostics {
    std::vector<std::optional<std::string>> asked;
    std::vector<std::shared_ptr<QPromise<std::string>>> pending;

    ReportModel::MakeDiagnostics maker() {
        return [this](const std::optional<std::string>& error) {
            asked.push_back(error);
            auto promise = std::make_shared<QPromise<std::string>>();
            promise->start();
            pending.push_back(promise);
            return promise->future();
        };
    }
    void answer(std::size_t call, const std::string& text) {
        pending.at(call)->addResult(text);
        pending.at(call)->finish();
    }
};

// A poster that keeps every body and answers when the test says; an abort answers `aborted`.
struct FakePoster {
    std::vector<QByteArray> bodies;
    std::shared_ptr<QPromise<PostOutcome>> pending;
    int aborts = 0;

    Post post() {
        return [this](const QByteArray& body) {
            bodies.push_back(body);
            pending = std::make_shared<QPromise<PostOutcome>>();
            pending->start();
            return Posting{pending->future(), [this, promise = pending] {
                               ++aborts;
                               promise->addResult(PostOutcome::failed(PostOutcome::Failure::aborted));
                               promise->finish();
                           }};
        };
    }
    void answer(PostOutcome outcome) {
        pending->addResult(std::move(outcome));
        pending->finish();
    }
};

}  // namespace zumbrel::testing
