#pragma once

#include <string_view>

#include <QtCore/QString>
#include <QtCore/QStringView>

// Plain text inside Qt's rich text. A QLabel in its default mode and every tool tip decide by
// themselves whether a text is HTML, and HTML there may load local images; text that doesn't come
// from the app itself reaches rich text only through these functions.
namespace zumbrel::PlainText {

// `text` for the inside of an HTML element: `&`, `<`, `>`, `"` and `'` become entities, and a
// carriage return, alone or before a line feed, becomes a line feed.
QString escaped(QStringView text);

// `text` as a tool tip that shows it literally: escaped, in a paragraph that keeps its spaces and
// line breaks and wraps long lines. An empty text stays empty, so it still means "no tool tip".
QString toolTipText(QStringView text);
// The same for UTF-8 (a malformed sequence shows as U+FFFD).
QString toolTipText(std::string_view utf8);

}  // namespace zumbrel::PlainText
