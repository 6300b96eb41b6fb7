#pragma once

#include <QtCore/QObject>

#include <functional>

namespace zumbrel {

// An action run on the next turn of the event loop, once however often it was asked for before
// then; nothing runs once `context` is gone. Views use it to rebuild at most once per turn.
class NextTurn {
public:
    NextTurn(QObject* context, std::function<void()> action);

    // Asks for the action on the next turn; a request already waiting covers this one.
    void request();
    // Drops a waiting request (the caller is doing the work now).
    void cancel() { pending_ = false; }

private:
    QObject* context_;
    std::function<void()> action_;
    bool pending_ = false;
};

}  // namespace zumbrel
