#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "app/platform/ColorScheme.hpp"

class QScrollArea;
class QVBoxLayout;

// The blocks the settings panes are built from: a header, a padded pane body that may scroll,
// rounded groups of rows, a row with title, detail and control, captions above groups and notes
// under them. Texts marked "key" are the app's own texts with inline Markdown (see MarkdownKey),
// with values that are shown as they are; every other text is shown literally.
namespace zumbrel {

// One of the app's own texts with a little Markdown, and the values for its "%1" … "%9".
struct KeyText {
    QString key;
    QStringList values{};

    KeyText(QString key, QStringList values = {}) : key(std::move(key)), values(std::move(values)) {}  // NOLINT
    KeyText(const char* key) : key(QString::fromUtf8(key)) {}                                            // NOLINT
};

// A label in one of the theme's text colours, which follows the colour scheme of its environment.
class ToneLabel final : public QLabel {
public:
    ToneLabel(std::function<QColor(ColorScheme)> tone, QWidget* parent = nullptr);

    void setTone(std::function<QColor(ColorScheme)> tone);

protected:
    bool event(QEvent* event) override;

private:
    void applyTone();

    std::function<QColor(ColorScheme)> tone_;
};

// A label showing `text` literally in `font`, in the tone's colour.
ToneLabel* plainLabel(const QString& text, const QFont& font, std::function<QColor(ColorScheme)> tone);

// The head of a pane: its title in large bold type over a subtitle key that wraps, and a view of
// the caller's on the trailing side, the three aligned at the bottom.
class PaneHeader final : public QWidget {
public:
    PaneHeader(const QString& title, const KeyText& subtitle, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
};

// A pane's body: its views stacked 18 points apart, padded 28 points left and right and 22 top and
// bottom, in a vertical scroll view when `scrollable`, except when rendered for a screenshot (a
// picture of a pane never scrolls).
class PaneScroll final : public QWidget {
public:
    PaneScroll(bool scrollable, const QList<QWidget*>& content, QWidget* parent = nullptr);

    // Whether the body currently sits in a scroll view.
    bool scrolls() const { return scrollArea_ != nullptr; }

protected:
    bool event(QEvent* event) override;

private:
    void arrange();

    bool scrollable_;
    QWidget* padded_;
    QVBoxLayout* layout_;
    QScrollArea* scrollArea_ = nullptr;
};

// Rows on a faintly tinted rounded ground, stacked without spacing; the caller puts a
// SettingsDivider between rows.
class SettingsGroup final : public QWidget {
public:
    explicit SettingsGroup(const QList<QWidget*>& rows, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The thin line between the rows of a group.
class SettingsDivider final : public QWidget {
public:
    explicit SettingsDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of a group: the title, with the detail key under it when there is one, beside the control
// (centred vertically on them), and an optional view under the whole row.
class SettingsRow final : public QWidget {
public:
    SettingsRow(const QString& title, const std::optional<KeyText>& detail, QWidget* control,
                QWidget* below = nullptr, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }  // null without a detail

private:
    QLabel* title_;
    QLabel* detail_ = nullptr;
};

// The caption above a group: the text upper-cased, small, semibold and spaced out.
class SectionLabel final : public QWidget {
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

// A footnote to a pane or group: a small key in the tertiary grey that wraps.
class PaneNote final : public QWidget {
public:
    explicit PaneNote(const KeyText& text, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

}  // namespace zumbrel
