/*
 * Builds the widgets that settings panes are put together from. Text passes through plainLabel or
 * keyLabel, and both return a ToneLabel that keeps a colour function and calls it again when an
 * event may have changed the scheme. The container classes put the widgets they are handed into Qt
 * layouts, which makes the container their parent and so their owner. PaneScroll goes on changing
 * after construction: its arrange() moves the same body widget in and out of a scroll area as
 * events arrive.
 */
#include "app/kit/SettingsBlocks.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/MarkdownKey.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

// The font is a copy, so the caller's stays as it was. Absolute spacing is a distance added after
// each letter, not a percentage; a negative value such as the pane title's -0.4 tightens the text.
QFont spaced(QFont font, qreal spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// A label showing one of the app's keys with its Markdown rendered, wrapping onto as many lines as
// it needs. Nothing in it is a link, and it loads nothing.
ToneLabel* keyLabel(const KeyText& text, const QFont& font, std::function<QColor(ColorScheme)> tone) {
    auto* label = new ToneLabel(std::move(tone));
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(MarkdownKey::richText(text.key, text.values));
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// A widget holding `view` indented by `leading` points.
QWidget* indented(QWidget* owner, QLabel* view, int leading) {
    // Building the layout on the owner installs it there, so the owner must not have a layout yet.
    // Adding the view then makes it the owner's child.
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(leading, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    return owner;
}

}  // namespace

ToneLabel* plainLabel(const QString& text, const QFont& font, std::function<QColor(ColorScheme)> tone) {
    auto* label = new ToneLabel(std::move(tone));
    // QLabel would otherwise guess the format from the content, and a text that looks like HTML
    // would be rendered instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

// The tone is called during construction, so it must hold a callable; an empty std::function would
// throw here.
ToneLabel::ToneLabel(std::function<QColor(ColorScheme)> tone, QWidget* parent) : QLabel(parent), tone_(std::move(tone)) {
    applyTone();
}

void ToneLabel::setTone(std::function<QColor(ColorScheme)> tone) {
    tone_ = std::move(tone);
    applyTone();
}

bool ToneLabel::event(QEvent* event) {
    if (environment::schemeMayHaveChanged(event)) applyTone();
    return QLabel::event(event);
}

void ToneLabel::applyTone() {
    const QColor colour = tone_(environment::colorScheme(this));
    // setPalette sends a palette change back through event(). If that counts as a possible scheme
    // change, the second call finds both colours already set and stops here.
    if (palette().color(QPalette::WindowText) == colour && palette().color(QPalette::Text) == colour) return;
    // Starts from the current palette so the other roles survive. Setting a colour without naming
    // a group covers the disabled and inactive groups too.
    QPalette tinted = palette();
    tinted.setColor(QPalette::WindowText, colour);
    tinted.setColor(QPalette::Text, colour);
    setPalette(tinted);
}

PaneHeader::PaneHeader(const QString& title, const KeyText& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    title_ = plainLabel(title, spaced(Theme::font(20, QFont::Bold), -0.4), Theme::primary);
    subtitle_ = keyLabel(subtitle, Theme::font(12), Theme::secondary);

    auto* column = new QWidget;
    auto* texts = new QVBoxLayout(column);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The stretch of 1 against 0 gives the spare width to the texts, which keeps the trailing view
    // at the far edge.
    layout->addWidget(column, 1, Qt::AlignBottom);
    if (trailing != nullptr) layout->addWidget(trailing, 0, Qt::AlignBottom);
}

PaneScroll::PaneScroll(bool scrollable, const QList<QWidget*>& content, QWidget* parent)
    : QWidget(parent), scrollable_(scrollable), padded_(new QWidget) {
    auto* stack = new QVBoxLayout(padded_);
    stack->setContentsMargins(28, 22, 28, 22);
    stack->setSpacing(18);
    for (QWidget* view : content) stack->addWidget(view);
    // Takes up the height left over, so short content stays at the top with its 18-point gaps
    // instead of spreading out.
    stack->addStretch(1);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The body starts directly in the layout, matching the null scrollArea_; arrange() relies on
    // the two agreeing when it decides what to move.
    layout_->addWidget(padded_);
    arrange();
}

bool PaneScroll::event(QEvent* event) {
    // The base class handles the event first, and its answer is what is returned. A new parent
    // matters because it can bring a different environment.
    const bool handled = QWidget::event(event);
    if (event->type() == environment::changed() || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Polish)
        arrange();
    return handled;
}

// Puts the padded body into a scroll view or takes it out, as the environment now asks.
void PaneScroll::arrange() {
    const bool scroll = scrollable_ && !environment::renderingForScreenshot(this);
    // Nothing to move. Besides saving work, this keeps the scroll position, since each switch to
    // scrolling builds a new scroll area.
    if (scroll == scrolls()) return;
    if (scroll) {
        layout_->removeWidget(padded_);
        scrollArea_ = new QScrollArea;
        scrollArea_->setFrameShape(QFrame::NoFrame);
        // The body follows the viewport's width, so wrapping labels wrap to it; without this the
        // body would keep its own size, with no horizontal bar to reach the rest.
        scrollArea_->setWidgetResizable(true);
        scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scrollArea_->viewport()->setAutoFillBackground(false);
        scrollArea_->setWidget(padded_);
        // Has to come after setWidget, which turns background filling on for the widget it
        // receives.
        padded_->setAutoFillBackground(false);
        layout_->addWidget(scrollArea_);
        // Changing a widget's parent hides it, so the body must be shown again here and in the
        // other branch.
        padded_->show();
        scrollArea_->show();
    } else {
        layout_->removeWidget(scrollArea_);
        // The scroll area owns its widget and would destroy the body along with itself, so the
        // body is taken out before the delete.
        QWidget* body = scrollArea_->takeWidget();
        delete scrollArea_;
        scrollArea_ = nullptr;
        layout_->addWidget(body);
        body->show();
    }
}

SettingsGroup::SettingsGroup(const QList<QWidget*>& rows, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (QWidget* row : rows) stack->addWidget(row);
}

void SettingsGroup::paintEvent(QPaintEvent*) {
    QColor ground = Theme::fill(environment::colorScheme(this));
    // Scales the alpha the theme's colour already has rather than replacing it: 0.5 would become
    // 0.3. The scheme is read at each paint, so no colour is stored that could go stale.
    ground.setAlphaF(ground.alphaF() * 0.6f);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

SettingsDivider::SettingsDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*) {
    QColor line = Theme::divider(environment::colorScheme(this));
    line.setAlphaF(line.alphaF() * 0.6f);
    QPainter(this).fillRect(rect(), line);
}

SettingsRow::SettingsRow(const QString& title, const std::optional<KeyText>& detail, QWidget* control,
                         QWidget* below, QWidget* parent)
    : QWidget(parent) {
    title_ = plainLabel(title, Theme::font(13, QFont::DemiBold), Theme::primary);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(Spacing::titleDetail);
    texts->addWidget(title_);
    if (detail) {
        // Without a detail no label is made at all, so the title stands alone with no gap under it
        // and detailLabel() stays null.
        detail_ = keyLabel(*detail, Theme::font(11), Theme::secondary);
        texts->addWidget(detail_);
    }

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::rowItems);
    line->addLayout(texts, 1);
    if (control != nullptr) line->addWidget(control, 0, Qt::AlignVCenter);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(Insets::row);
    stack->setSpacing(10);
    // The nested layouts were made without a parent. Joining them to the row's own layout is what
    // makes the labels and the control children of the row.
    stack->addLayout(line);
    if (below != nullptr) stack->addWidget(below);
}

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QWidget(parent) {
    // The label holds the upper-cased text, so reading it back through label() does not give the
    // caller's original spelling.
    label_ = plainLabel(text.toUpper(), spaced(Theme::font(11, QFont::DemiBold), 0.44), Theme::secondary);
    indented(this, label_, 4);
}

PaneNote::PaneNote(const KeyText& text, QWidget* parent) : QWidget(parent) {
    label_ = keyLabel(text, Theme::font(11), Theme::tertiary);
    indented(this, label_, 4);
}

}  // namespace zumbrel
