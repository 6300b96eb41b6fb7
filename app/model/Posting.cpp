/*
 * Fills and finishes a promise up front, so callers get a finished future and an abort that does
 * nothing.
 */
#include "app/model/Posting.hpp"

#include <QtCore/QPromise>

namespace zumbrel {

Posting settledPosting(PostOutcome outcome) {
    QPromise<PostOutcome> promise;
    promise.start();
    promise.addResult(std::move(outcome));
    promise.finish();
    return {promise.future(), [] {}};
}

}  // namespace zumbrel
