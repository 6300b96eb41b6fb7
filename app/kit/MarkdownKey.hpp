#pragma once

#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

// The app's own texts with a little inline Markdown: strong (`**x**`, `__x__`), emphasis (`*x*`,
// `_x_`) and code spans (`` `x` ``), found by CommonMark's rules for them (delimiter runs, flanking,
// nesting, the rule of three). A backslash before ASCII punctuation shows that character
// literally; markers without a partner stay as they are. Nothing else is Markdown here: no links,
// no images, no HTML. `%1` … `%9` stand for values given with the text: a value is never read as
// Markdown, only shown in the style of the place that holds it.
namespace zumbrel::MarkdownKey {

struct Run {
    QString text{};    // literal text; empty for a value's place
    int argument = 0;  // 1–9 for the place of "%1" … "%9", else 0
    bool strong = false;
    bool emphasis = false;
    bool code = false;

    bool operator==(const Run&) const = default;
};

// The runs of `key` in order; neighbouring literal runs in one style are one run.
std::vector<Run> parse(QStringView key);

// `key` as the rich text a QLabel shows with Qt::RichText: every character of the text and the
// values escaped, styled only by <b>, <i> and <code> (on the theme's faint fill), in a paragraph
// that keeps spaces and line breaks. "%n" is replaced by values[n - 1]; a place without a value shows "%n". Empty for an empty
// key.
QString richText(QStringView key, const QStringList& values = {});

}  // namespace zumbrel::MarkdownKey
