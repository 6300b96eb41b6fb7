#pragma once

#include <QtDBus/QDBusConnection>

#include <string>

namespace zumbrel {

// Shows the file at `path` (UTF-8) selected in the desktop's file manager, through the
// freedesktop `org.freedesktop.FileManager1.ShowItems` call on `bus`. It does not wait for the
// answer: if the call fails (no file manager offers it, or no bus), the file's parent folder is
// opened with the desktop's default handler instead. No shell is involved.
void revealInFileManager(const std::string& path, QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace zumbrel
