#include "app/kit/PlainText.hpp"

#include <QtCore/QLatin1StringView>

#include "core/support/TerminalText.hpp"

namespace zumbrel::PlainText {

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QString oneLine(std::string_view outside) { return text(TerminalText::clean(outside)); }

QString menuTitle(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

QString menuTitle(std::string_view utf8) { return menuTitle(text(utf8)); }

QString escaped(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
            case u'&': out += QLatin1StringView("&amp;"); break;
            case u'<': out += QLatin1StringView("&lt;"); break;
            case u'>': out += QLatin1StringView("&gt;"); break;
            case u'"': out += QLatin1StringView("&quot;"); break;
            case u'\'': out += QLatin1StringView("&#39;"); break;
            case u'\r':
                // Qt's parser keeps both characters of "\r\n" as line breaks.
                if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
                out += u'\n';
                break;
            default: out += c;
        }
    }
    return out;
}

QString toolTipText(QStringView text) {
    if (text.isEmpty()) return {};
    // The paragraph also makes the tool tip take the text as rich text (Qt::mightBeRichText), so
    // the entities are read rather than shown.
    return QLatin1StringView("<p style='white-space:pre-wrap'>") + escaped(text) + QLatin1StringView("</p>");
}

QString toolTipText(std::string_view utf8) {
    return toolTipText(text(utf8));
}

}  // namespace zumbrel::PlainText
