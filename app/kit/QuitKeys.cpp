#include "app/kit/QuitKeys.hpp"

#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtGui/QKeyEvent>

#include <utility>

namespace zumbrel {

QKeySequence QuitKeys::sequence() {
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Quit);
    // Some platforms' key schemes (Windows', the offscreen one's) bind nothing to Quit.
    return bindings.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : bindings.first();
}

QuitKeys::QuitKeys(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)), keys_(sequence()) {
    QCoreApplication::instance()->installEventFilter(this);
}

QuitKeys::~QuitKeys() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool QuitKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* press = static_cast<QKeyEvent*>(event);
    // The press reaches the filter once for the window and again for each widget it is passed
    // to; taken the first time, it goes no further.
    if (QKeySequence(press->keyCombination()) != keys_) return false;
    if (quit_) quit_();
    return true;
}

}  // namespace zumbrel
