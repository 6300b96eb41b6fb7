#pragma once

#include <string_view>

#include <QtCore/QString>
#include <QtCore/QStringView>

// Text on its way to the screen. Outside text (ids, e-mails, paths, tool output read from files or
// tools) goes through these functions so a control character can't break a view.
//
// Plain text inside Qt's rich text: a QLabel in its default mode and every tool tip decide by
// themselves whether a text is HTML, and HTML there may load local images; text that doesn't come
// from the app itself reaches rich text only through `escaped` and `toolTipText`.
namespace zumbrel::PlainText {

// UTF-8 as it is (a malformed sequence shows as U+FFFD), for text the app made itself or already
// cleaned.
QString text(std::string_view utf8);

// Outside text as one line to show: a line break or another control character in it becomes "?".
QString oneLine(std::string_view outside);

// A menu item's title that shows `title` literally: `&` would otherwise mark a shortcut.
QString menuTitle(QString title);
QString menuTitle(std::string_view utf8);

// `text` for the inside of an HTML element: `&`, `<`, `>`, `"` and `'` become entities, and a
// carriage return, alone or before a line feed, becomes a line feed.
QString escaped(QStringView text);

// `text` as a tool tip that shows it literally: escaped, in a paragraph that keeps its spaces and
// line breaks and wraps long lines. An empty text stays empty, so it still means "no tool tip".
QString toolTipText(QStringView text);
// The same for UTF-8 (a malformed sequence shows as U+FFFD).
QString toolTipText(std::string_view utf8);

}  // namespace zumbrel::PlainText
