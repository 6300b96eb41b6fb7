/*
 * Folds repeated requests into one run of the action, using a zero-delay timer and a flag.
 */
#include "app/kit/NextTurn.hpp"

#include <QtCore/QTimer>

#include <utility>

namespace zumbrel {

NextTurn::NextTurn(QObject* context, std::function<void()> action) : context_(context), action_(std::move(action)) {}

void NextTurn::request() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, context_, [this] {
        if (!pending_) return;
        // Cleared before the action runs, so a request made inside it queues another turn.
        pending_ = false;
        action_();
    });
}

}  // namespace zumbrel
