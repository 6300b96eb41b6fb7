/*
 * Hands text to Qt's clipboard, not X11's primary selection; needs a running QGuiApplication.
 */
#include "app/platform/Clipboard.hpp"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace zumbrel {

void writeClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

}  // namespace zumbrel
