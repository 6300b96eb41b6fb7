#include "app/settings/MenuBarPane.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/MarkedRow.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/kit/MenuBarDrawing.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"

namespace zumbrel {
namespace {

using Mode = Settings::MenuBarMode;

// The radio mark of a choice: violet with a white centre when selected, else white with a faint
// outline.
class RadioMark final : public QWidget {
public:
    RadioMark() {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setSelected(bool selected) {
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected_ ? Theme::violet(scheme) : Theme::radioGround(scheme));
        painter.drawEllipse(disc);
        if (selected_) {
            painter.setBrush(Theme::onFill(scheme));
            painter.drawEllipse(QRectF(0, 0, 6, 6).translated(disc.center() - QPointF(3, 3)));
            return;
        }
        // On the inside of the edge.
        painter.setPen(QPen(Theme::radioEdge(scheme), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(disc.adjusted(0.25, 0.25, -0.25, -0.25));
    }

private:
    bool selected_ = false;
};

// A whole row that presses as one button; it draws nothing itself, its views are the look. As wide
// as it is given, and as tall as its wrapped texts need at that width.
class OptionButton final : public PlainButton {
public:
    OptionButton(RadioMark* mark, QWidget* face) : PlainButton(face), mark_(mark) {
        setCheckable(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // Narrower than its texts on one line: they wrap.
    QSize minimumSizeHint() const override { return label()->minimumSizeHint(); }

    // Shows whether the row's mode is the stored one; this is also what assistive technology
    // reads as its checked state.
    void showSelected(bool selected) {
        setChecked(selected);
        mark_->setSelected(selected);
    }

protected:
    // The stored mode alone decides what is checked: a click only asks for it to be written.
    void nextCheckState() override {}

private:
    RadioMark* mark_;
};

}  // namespace

MenuBarPreview::MenuBarPreview(MenuBarContent content, QWidget* parent) : QWidget(parent), content_(std::move(content)) {
    setFixedSize(barSize);
    setAccessibleName(QString::fromStdString(content_.accessibility));
}

void MenuBarPreview::setContent(MenuBarContent content) {
    if (content == content_) return;
    content_ = std::move(content);
    drawing_ = {};
    setAccessibleName(QString::fromStdString(content_.accessibility));
    update();
}

void MenuBarPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF bar(rect());
    QPainterPath shape;
    shape.addRoundedRect(bar, 7, 7);
    painter.fillPath(shape, Theme::menuBarGround(ColorScheme::light));
    QPainterPath outline;
    outline.addRoundedRect(bar.adjusted(0.25, 0.25, -0.25, -0.25), 6.75, 6.75);
    painter.strokePath(outline, QPen(Theme::menuBarEdge(ColorScheme::light), 0.5));

    // From the right: the clock, then the status item as the menu bar draws it, in the light scheme.
    const QFont font = Theme::font(13, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QString time = QString::fromLatin1(clock);
    const qreal clockLeft = bar.width() - gap - metrics.horizontalAdvance(time);
    painter.setFont(font);
    painter.setPen(Theme::menuBarInk(ColorScheme::light));
    painter.drawText(QPointF(clockLeft, (bar.height() - metrics.height()) / 2 + metrics.ascent()), time);

    const qreal scale = painter.device()->devicePixelRatioF();
    if (drawing_.isNull() || drawing_.devicePixelRatio() != scale)
        drawing_ = MenuBarDrawing::label(content_, ColorScheme::light, scale);
    const QSizeF drawn = drawing_.deviceIndependentSize();
    painter.setClipRect(QRectF(gap, 0, bar.width() - 2 * gap, bar.height()));
    painter.drawImage(QRectF(QPointF(clockLeft - gap - drawn.width(), (bar.height() - drawn.height()) / 2), drawn),
                      drawing_);
}

MenuBarPane::Row MenuBarPane::option(Mode mode, const QString& title, const QString& detail) {
    auto* mark = new RadioMark;
    auto* preview = new MenuBarPreview(model_.menuBarContent(mode));
    auto* face = new MarkedRow(mark, title, detail, preview);
    auto* button = new OptionButton(mark, face);
    button->setAccessibleName(title);
    button->setAccessibleDescription(detail);
    connect(button, &QAbstractButton::clicked, this, [this, mode] {
        // Then the stored mode is shown again, also when the write failed and nothing changed.
        auto written = model_.updateSettings([mode](Settings& settings) { settings.menuBarMode = mode; });
        onGuiThread(this, refusals_->follow(refused_, written),
                    [this](const std::optional<std::string>&) { showSelection(); });
    });
    return {mode, button, preview};
}

MenuBarPane::MenuBarPane(AppModel& model, bool scrollable, QWidget* parent)
    : QWidget(parent),
      model_(model),
      refusals_(new RefusalLines(this)),
      refused_(refusals_->make(Insets::caption)),
      previews_(this, [this] { showPreviews(); }) {
    rows_ = {option(Mode::iconOnly, QStringLiteral("Icon"),
                    QStringLiteral("Just the mark. It turns amber or red when every account of a tool is running low.")),
             option(Mode::useItOrLoseIt, QStringLiteral("Use it or lose it"),
                    QStringLiteral("The best account to use next, across all tools.")),
             option(Mode::meter, QStringLiteral("Meter"),
                    QStringLiteral("How much is left on the pinned account, or the best pick when nothing is pinned."))};

    auto* group = new SettingsGroup(
        {rows_[0].button, new SettingsDivider, rows_[1].button, new SettingsDivider, rows_[2].button});
    auto* body = new PaneScroll(
        scrollable, {new PaneHeader(QStringLiteral("Menu Bar"), KeyText("What shows next to the clock.")),
                     RefusalLines::above(group, refused_),
                     new PaneNote(KeyText("In any mode, a gold spark appears when an account has lots of capacity "
                                          "about to reset unused. Pin an account from its card or from Profiles."))});
    tightColumn(this, 0)->addWidget(body);

    connect(&model_, &AppModel::configChanged, this, &MenuBarPane::showSelection);
    // A refresh changes the snapshots and the time together: the previews follow once.
    for (const auto changed : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::nowChanged})
        connect(&model_, changed, this, [this] { previews_.request(); });
    showSelection();
}

QAbstractButton* MenuBarPane::option(Mode mode) const {
    for (const Row& row : rows_)
        if (row.mode == mode) return row.button;
    return nullptr;
}

MenuBarPreview* MenuBarPane::preview(Mode mode) const {
    for (const Row& row : rows_)
        if (row.mode == mode) return row.preview;
    return nullptr;
}

void MenuBarPane::showSelection() {
    for (const Row& row : rows_)
        static_cast<OptionButton*>(row.button)->showSelected(row.mode == model_.config().settings.menuBarMode);
}

void MenuBarPane::showPreviews() {
    for (const Row& row : rows_) row.preview->setContent(model_.menuBarContent(row.mode));
}

}  // namespace zumbrel
