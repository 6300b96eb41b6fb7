/*
 * Draws a fixed command as coloured runs inside a rounded box and hands clicks on its button to
 * the caller's callback. highlighted() is the one source of the runs: measuring, cutting and
 * painting all go through it, so the text and weights there decide the widths. CommandText works
 * out its scale and its cut afresh from the present width on each call and stores neither, so
 * shownText() and shownScale() report what a paint at that width would draw. The block itself
 * paints only the box, and its child widgets lie over it.
 */
#include "app/popover/CommandBlock.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/Theme.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel {

namespace {

constexpr qreal fontSize = 11;
constexpr qreal smallestScale = 0.8;

QFont codeFont(qreal pixels, bool semibold) {
    return Theme::monospaced(std::max(1, qRound(pixels)), semibold ? QFont::DemiBold : QFont::Normal);
}

// The command drawn run by run on one line: at its full size when it fits, else smaller down to
// 0.8 of it, then cut with an ellipsis.
class CommandText final : public QWidget {
public:
    CommandText() { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

    qreal widthAt(qreal scale) const {
        qreal width = 0;
        for (const auto& run : CommandBlock::highlighted(ColorScheme::light))
            width += QFontMetricsF(codeFont(fontSize * scale, run.semibold)).horizontalAdvance(run.text);
        return width;
    }

    qreal scale() const {
        const qreal full = widthAt(1);
        if (full <= width()) return 1;
        // Pixel sizes are whole, so step down until it fits or the floor is reached.
        for (qreal size = fontSize - 1; size >= fontSize * smallestScale; size -= 1)
            if (widthAt(size / fontSize) <= width()) return size / fontSize;
        // The loop tries 10 and 9 pixels (scales of about 0.91 and 0.82) and ends there, since 8
        // is below 11 * 0.8 = 8.8. codeFont rounds the floor's 8.8 to 9 pixels again, so text that
        // gets this far is drawn as large as at the last step and has to be cut.
        return smallestScale;
    }

    // The runs as drawn: the text cut where the width ends, with an ellipsis.
    std::vector<CommandBlock::Run> shown(ColorScheme scheme) const {
        const qreal at = scale();
        auto runs = CommandBlock::highlighted(scheme);
        if (widthAt(at) <= width()) return runs;
        const QString ellipsis = QStringLiteral("\u2026");
        // Room for the ellipsis is set aside first, so that it still fits after the last character
        // kept. In a very narrow widget the room is negative, the first character already fails
        // the test and the result is the ellipsis alone.
        qreal room = width() - QFontMetricsF(codeFont(fontSize * at, false)).horizontalAdvance(ellipsis);
        std::vector<CommandBlock::Run> cut;
        for (auto& run : runs) {
            const QFontMetricsF metrics(codeFont(fontSize * at, run.semibold));
            QString kept;
            for (const QChar character : run.text) {
                const qreal advance = metrics.horizontalAdvance(character);
                if (advance > room) {
                    run.text = kept + ellipsis;
                    cut.push_back(run);
                    return cut;
                }
                room -= advance;
                kept += character;
            }
            cut.push_back(run);
        }
        return cut;
    }

    QSize sizeHint() const override {
        return {static_cast<int>(std::ceil(widthAt(1))),
                static_cast<int>(std::ceil(QFontMetricsF(codeFont(fontSize, false)).height()))};
    }
    // A minimum width of 0 lets the layout squeeze the text below its full width, which is what
    // brings scale() and the cut into play.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const qreal at = scale();
        // Centres the line by its ascent and descent: with height 14, ascent 9 and descent 3 the
        // baseline is (14 + 9 - 3) / 2 = 10, leaving 1 pixel above and 1 below.
        const qreal baseline =
            (height() + QFontMetricsF(codeFont(fontSize * at, false)).ascent() -
             QFontMetricsF(codeFont(fontSize * at, false)).descent()) / 2;
        qreal x = 0;
        for (const auto& run : shown(environment::colorScheme(this))) {
            const QFont font = codeFont(fontSize * at, run.semibold);
            painter.setFont(font);
            painter.setPen(run.colour);
            painter.drawText(QPointF(x, baseline), run.text);
            x += QFontMetricsF(font).horizontalAdvance(run.text);
        }
    }
};

}  // namespace

CommandBlock::CommandBlock(std::function<void()> onCopy, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(Insets::smallBox);
    layout->setSpacing(8);
    command_ = new CommandText;
    // The name gives the whole command even when the drawn text is cut; it repeats the text of
    // highlighted() and has to change with it.
    command_->setAccessibleName(QStringLiteral("$ zumbrel profile add claude --name Work"));
    layout->addWidget(command_, 1, Qt::AlignVCenter);

    auto* face = new QWidget;
    face->setFixedSize(18, 18);
    // Mouse events pass the picture by, so that they reach the button instead.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* centre = new QHBoxLayout(face);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/SquareOnSquare.svg"), 12, Theme::tertiary), 0,
                      Qt::AlignCenter);
    copy_ = new PlainButton(face);
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setToolTip(QStringLiteral("Copy the command"));
    copy_->setAccessibleName(QStringLiteral("Copy the command"));
    connect(copy_, &QAbstractButton::clicked, this, [onCopy = std::move(onCopy)] { onCopy(); });
    layout->addWidget(copy_, 0, Qt::AlignVCenter);
}

std::vector<CommandBlock::Run> CommandBlock::highlighted(ColorScheme scheme) {
    return {
        {QStringLiteral("$ "), Theme::withOpacity(Theme::tertiary(scheme), 0.7)},
        {QStringLiteral("zumbrel"), Theme::deepViolet(scheme), true},
        {QStringLiteral(" profile add "), Theme::primary(scheme)},
        {QStringLiteral("claude"), Theme::provider(Provider::claude, scheme)},
        {QStringLiteral(" --name "), Theme::tertiary(scheme)},
        {QStringLiteral("Work"), Theme::ok(scheme)},
    };
}

QString CommandBlock::shownText() const {
    QString text;
    for (const auto& run : static_cast<const CommandText*>(command_)->shown(ColorScheme::light)) text += run.text;
    return text;
}

qreal CommandBlock::shownScale() const {
    return static_cast<const CommandText*>(command_)->scale();
}

void CommandBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = environment::colorScheme(this);
    // The outline is 0.5 wide and centred on its path, so an inset of half that, 0.25, keeps it
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    painter.fillPath(shape, Theme::codeGround(scheme));
    painter.strokePath(shape, QPen(Theme::withOpacity(Theme::primary(scheme), 0.06), 0.5));
}

}  // namespace zumbrel
