#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>

#include <functional>
#include <memory>

namespace zumbrel {

// The signals by which a desktop or a terminal ends a program end the app the way its Quit does:
// SIGTERM (the session logging out), SIGINT (Ctrl-C in the terminal that started it) and SIGHUP
// (that terminal closing). A SIGHUP the app was started with ignored (nohup) stays ignored.
//
// The handler only writes the signal's number to a pipe; the event loop reads it and asks the
// application to quit, so whatever holds a quit back (a sheet that ends its work first) has its
// say. A signal caught before the event loop runs waits in the pipe until it does.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    // Catches the signals from now on. The first call sets everything up; later ones change
    // nothing. False when no pipe could be made: the signals then keep their default actions.
    static bool catchSignals() noexcept;
    // Readable from the first signal caught until a QuitSignals object has taken it; -1 before
    // catchSignals(). For a wait before the event loop runs, which a signal should end.
    static int caughtDescriptor();

    // Takes the signals caught, those caught before it was made as well, and calls `quit` for
    // them from the event loop. One object at a time; none hears anything without catchSignals().
    explicit QuitSignals(
        std::function<void()> quit = [] { QCoreApplication::quit(); }, QObject* parent = nullptr);

private:
    void taken();

    std::function<void()> quit_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zumbrel
