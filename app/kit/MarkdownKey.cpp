#include "app/kit/MarkdownKey.hpp"

#include <algorithm>

#include <QtCore/QLatin1StringView>

#include "app/kit/PlainText.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel::MarkdownKey {
namespace {

enum class Tag { strong, emphasis };

// A piece of the key before emphasis is resolved: text, a value's place, or a run of one
// emphasis marker.
struct Piece {
    enum class Kind { text, argument, markers } kind = Kind::text;
    QString text{};
    int argument = 0;  // 1–9 for the place of "%1" … "%9"
    QChar marker{};
    int left = 0;      // markers not (yet) used for emphasis
    int original = 0;  // markers in the run as written
    bool canOpen = false;
    bool canClose = false;
    bool code = false;          // text or a place inside a code span
    std::vector<Tag> closes{};  // ended before the markers left, innermost first
    std::vector<Tag> opens{};   // started after them, outermost first
};

bool isWhitespace(QChar c) { return c.isSpace(); }
bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }
bool isAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'!' && u <= u'/') || (u >= u':' && u <= u'@') || (u >= u'[' && u <= u'`') ||
           (u >= u'{' && u <= u'~');
}

qsizetype runLength(QStringView key, qsizetype at, QChar c) {
    qsizetype end = at;
    while (end < key.size() && key[end] == c) ++end;
    return end - at;
}

// Where the code span opened by `length` backticks ending at `from` closes: the start of the next
// run of exactly as many backticks, or -1.
qsizetype codeSpanEnd(QStringView key, qsizetype from, qsizetype length) {
    qsizetype at = key.indexOf(u'`', from);
    while (at >= 0) {
        const qsizetype run = runLength(key, at, u'`');
        if (run == length) return at;
        at = key.indexOf(u'`', at + run);
    }
    return -1;
}

QString codeSpanText(QStringView raw) {
    QString text{};
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n') continue;
        text += (raw[i] == u'\n' || raw[i] == u'\r') ? QChar(u' ') : raw[i];
    }
    const bool allSpaces = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u' '; });
    if (text.size() >= 2 && text.front() == u' ' && text.back() == u' ' && !allSpaces)
        text = text.sliced(1, text.size() - 2);
    return text;
}

bool isPlace(QStringView text, qsizetype at) {
    return text[at] == u'%' && at + 1 < text.size() && text[at + 1] >= u'1' && text[at + 1] <= u'9';
}

// A code span's text, with the places of values in it: a code span shows a backslash as it is, so
// a "%1" there is always a place.
void splitCode(const QString& text, std::vector<Piece>& pieces) {
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start)
            pieces.push_back({.kind = Piece::Kind::text, .text = text.sliced(start, end - start), .code = true});
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isPlace(text, i)) continue;
        flush(i);
        pieces.push_back({.kind = Piece::Kind::argument, .argument = text[i + 1].unicode() - u'0', .code = true});
        start = ++i + 1;
    }
    flush(text.size());
}

std::vector<Piece> split(QStringView key) {
    std::vector<Piece> pieces;
    QString text{};
    const auto flush = [&] {
        if (text.isEmpty()) return;
        pieces.push_back({.kind = Piece::Kind::text, .text = text});
        text.clear();
    };
    qsizetype i = 0;
    while (i < key.size()) {
        const QChar c = key[i];
        if (c == u'\\' && i + 1 < key.size() && isAsciiPunctuation(key[i + 1])) {
            text += key[i + 1];
            i += 2;
        } else if (c == u'`') {
            const qsizetype length = runLength(key, i, c);
            const qsizetype end = codeSpanEnd(key, i + length, length);
            if (end < 0) {
                text += key.sliced(i, length);
            } else {
                flush();
                splitCode(codeSpanText(key.sliced(i + length, end - i - length)), pieces);
                i = end;
            }
            i += length;
        } else if (isPlace(key, i)) {
            flush();
            pieces.push_back({.kind = Piece::Kind::argument, .argument = key[i + 1].unicode() - u'0'});
            i += 2;
        } else if (c == u'*' || c == u'_') {
            const qsizetype length = runLength(key, i, c);
            // The ends of the text count as whitespace.
            const QChar before = i > 0 ? key[i - 1] : QChar(u' ');
            const QChar after = i + length < key.size() ? key[i + length] : QChar(u' ');
            const bool leftFlanking =
                !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
            const bool rightFlanking =
                !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
            Piece markers{.kind = Piece::Kind::markers, .marker = c};
            markers.left = markers.original = static_cast<int>(length);
            if (c == u'*') {
                markers.canOpen = leftFlanking;
                markers.canClose = rightFlanking;
            } else {
                // Inside a word an underscore is only a character.
                markers.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
                markers.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
            }
            flush();
            pieces.push_back(std::move(markers));
            i += length;
        } else {
            text += c;
            ++i;
        }
    }
    flush();
    return pieces;
}

// CommonMark's rule of three: a run that may both open and close pairs with another only when
// their lengths don't add up to a multiple of three, unless both are multiples of three.
bool mayPair(const Piece& opener, const Piece& closer) {
    if (!opener.canClose && !closer.canOpen) return true;
    return (opener.original + closer.original) % 3 != 0 || (opener.original % 3 == 0 && closer.original % 3 == 0);
}

// Pairs the marker runs, CommonMark's "process emphasis" over the whole key.
void pairMarkers(std::vector<Piece>& pieces) {
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].kind == Piece::Kind::markers) stack.push_back(i);

    std::size_t current = 0;
    while (current < stack.size()) {
        Piece& closer = pieces[stack[current]];
        if (!closer.canClose) {
            ++current;
            continue;
        }
        std::size_t found = current;
        for (std::size_t k = current; k-- > 0;) {
            const Piece& candidate = pieces[stack[k]];
            if (candidate.marker == closer.marker && candidate.canOpen && mayPair(candidate, closer)) {
                found = k;
                break;
            }
        }
        if (found == current) {
            if (closer.canOpen)
                ++current;
            else
                stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(current));
            continue;
        }
        Piece& opener = pieces[stack[found]];
        const bool strong = opener.left >= 2 && closer.left >= 2;
        const Tag tag = strong ? Tag::strong : Tag::emphasis;
        opener.left -= strong ? 2 : 1;
        closer.left -= strong ? 2 : 1;
        opener.opens.insert(opener.opens.begin(), tag);
        closer.closes.push_back(tag);
        // Markers between the two can no longer pair: they stay literal.
        stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(found + 1),
                    stack.begin() + static_cast<std::ptrdiff_t>(current));
        current = found + 1;
        if (opener.left == 0) {
            stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(found));
            --current;
        }
        if (closer.left == 0) stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(current));
    }
}

}  // namespace

std::vector<Run> parse(QStringView key) {
    std::vector<Piece> pieces = split(key);
    pairMarkers(pieces);

    std::vector<Run> runs;
    int strong = 0;
    int emphasis = 0;
    const auto add = [&](Run run) {
        run.strong = strong > 0;
        run.emphasis = emphasis > 0;
        if (run.argument == 0 && run.text.isEmpty()) return;
        if (!runs.empty()) {
            Run& last = runs.back();
            if (run.argument == 0 && last.argument == 0 && last.strong == run.strong &&
                last.emphasis == run.emphasis && last.code == run.code) {
                last.text += run.text;
                return;
            }
        }
        runs.push_back(std::move(run));
    };
    const auto apply = [&](Tag tag, int step) { (tag == Tag::strong ? strong : emphasis) += step; };

    for (const Piece& piece : pieces) {
        switch (piece.kind) {
            case Piece::Kind::text: add({.text = piece.text, .code = piece.code}); break;
            case Piece::Kind::argument: add({.argument = piece.argument, .code = piece.code}); break;
            case Piece::Kind::markers:
                for (Tag tag : piece.closes) apply(tag, -1);
                add({.text = QString(piece.left, piece.marker)});
                for (Tag tag : piece.opens) apply(tag, +1);
                break;
        }
    }
    return runs;
}

QString richText(QStringView key, const QStringList& values) {
    const std::vector<Run> runs = parse(key);
    if (runs.empty()) return {};
    // A code span sits on the faint neutral ground, which is the same in both schemes: the
    // monospaced face alone hardly sets a short command apart from the text around it, and the
    // ground keeps the command one piece across its spaces.
    static const QString codeOpening =
        QStringLiteral("<code style='background-color:%1'>").arg(Theme::fill(ColorScheme::light).name(QColor::HexArgb));
    QString html = QLatin1StringView("<p style='white-space:pre-wrap'>");
    for (const Run& run : runs) {
        QString text;
        if (run.argument == 0)
            text = PlainText::escaped(run.text);
        else if (run.argument <= values.size())
            text = PlainText::escaped(values[run.argument - 1]);
        else
            text = u'%' + QString::number(run.argument);
        if (text.isEmpty()) continue;
        if (run.strong) html += QLatin1StringView("<b>");
        if (run.emphasis) html += QLatin1StringView("<i>");
        if (run.code) html += codeOpening;
        html += text;
        if (run.code) html += QLatin1StringView("</code>");
        if (run.emphasis) html += QLatin1StringView("</i>");
        if (run.strong) html += QLatin1StringView("</b>");
    }
    html += QLatin1StringView("</p>");
    return html;
}

}  // namespace zumbrel::MarkdownKey
