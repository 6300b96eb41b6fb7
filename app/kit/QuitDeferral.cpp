#include "app/kit/QuitDeferral.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>

#include <utility>

namespace zumbrel {

namespace {

// The deferrals' work a quit waits for, on the application's thread. One quit may meet several
// deferrals in turn: the next one takes the quit before the last one's work is counted out. Work
// that has ended is counted out on the event loop's next turn, which comes only when its quit was
// refused: the loop's last turn, after the quit went through, still counts the app as quitting.
int held = 0;

}  // namespace

bool QuitDeferral::holding() {
    return held > 0;
}

QuitDeferral::QuitDeferral(End end, QObject* parent) : QObject(parent), end_(std::move(end)) {
    QCoreApplication::instance()->installEventFilter(this);
}

QuitDeferral::~QuitDeferral() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool QuitDeferral::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || released_) return false;
    // Refused for now: the windows stay, and the platform hears that the app goes on.
    event->ignore();
    if (deferring_) return true;
    deferring_ = true;
    const QPointer<QuitDeferral> self(this);
    // Watched from the application, not from this object: the work that ends may take this object
    // with it. A watcher also hears of a future that ends cancelled (its work went away).
    auto* watcher = new QFutureWatcher<void>(QCoreApplication::instance());
    ++held;
    connect(watcher, &QFutureWatcherBase::finished, watcher, [self, watcher] {
        watcher->deleteLater();
        if (self) {
            self->deferring_ = false;
            self->released_ = true;
        }
        QCoreApplication::quit();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { --held; }, Qt::QueuedConnection);
    });
    watcher->setFuture(end_());
    return true;
}

}  // namespace zumbrel
