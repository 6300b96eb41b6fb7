/*
 * Draws the large card of one account: an identity row, then up to three parts for usage, reason
 * and failure. Inputs are turned into shown_, and a Shape records which views that content needs.
 * On new inputs a part whose shape is unchanged runs its updaters, and one whose shape differs is
 * built again by buildPart. While building, the helper methods add closures to updaters_ and
 * restylers_, which buildPart then moves into the part they belong to. Updaters renew values and
 * restylers renew colours, both reading shown_ at the time they run, so shown_ must be replaced
 * first. HeroBar and PinToggle animate their own drawing.
 */
#include "app/popover/ExpandedCard.hpp"

#include <QtGui/QEnterEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/kit/Avatar.hpp"
#include "app/kit/ElidedText.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PercentText.hpp"
#include "app/kit/PinGlyph.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/RevealedFraction.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Shimmer.hpp"
#include "app/kit/Stripes.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/TimeText.hpp"
#include "app/kit/UsageBar.hpp"
#include "app/model/Percent.hpp"

namespace zumbrel {
namespace {

using Tone = std::function<QColor(ColorScheme)>;

// The card's ground and its edge line both start from this radius; barRadius serves the hero bar.
constexpr qreal cornerRadius = 14;
constexpr qreal barRadius = 5;


// Wraps a theme colour function so that it is evaluated for the scheme given at call time and then
// faded, which lets a label follow scheme changes.
Tone atOpacity(QColor (*colour)(ColorScheme), qreal opacity) {
    return [colour, opacity](ColorScheme scheme) { return Theme::withOpacity(colour(scheme), opacity); };
}

// The colour a share `t` of the way from `from` to `to`, alpha included.
QColor blend(const QColor& from, const QColor& to, double t) {
    // Linear per channel: from 0.2 to 0.6 at t = 0.5 gives 0.4. Nothing limits t here, so a value
    // outside 0 to 1 would overshoot the end colours; the caller clamps it first.
    const auto mix = [t](float a, float b) { return a + static_cast<float>(t) * (b - a); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

QFont spaced(QFont font, qreal spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

ToneLabel* label(const QString& shown, const QFont& font, Tone tone, bool wraps = false) {
    auto* view = new ToneLabel(std::move(tone));
    // Set before the text, so that names and messages from outside aren't taken for markup. The
    // two callers that want rich text switch the format afterwards and escape what they insert.
    view->setTextFormat(Qt::PlainText);
    view->setText(shown);
    view->setFont(font);
    view->setWordWrap(wraps);
    return view;
}

// A label as the whole face of a plain button.
PlainButton* labelButton(QLabel* face) {
    auto* button = new PlainButton(face);
    button->setCursor(Qt::PointingHandCursor);
    // Copied once from the label: changing the face's text later would not change the name
    // assistive technology reads.
    button->setAccessibleName(face->text());
    return button;
}

// The plan under the account's id: upper-cased, bold and spaced, in the provider's colour on a
// faint capsule of it; at most 150 wide, cut at its end. Its tool tip is the plan's name as is.
class PlanBadge final : public QWidget {
public:
    PlanBadge(const QString& plan, Provider provider) : plan_(plan.toUpper()), provider_(provider) {
        setFont(spaced(Theme::font(10, QFont::Bold), 0.4));
        setToolTip(PlainText::toolTipText(plan));
        // The name keeps the plan's original spelling, unlike the upper-cased plan_.
        // updateIdentity compares it with the new plan to tell whether the badge can stay, so it
        // must remain the unchanged string.
        setAccessibleName(plan);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The text's width rounded up, plus 6 on either side: 70.2 becomes 71 + 12 = 83. Rounding
        // down could cut a text that should just fit.
        const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(plan_))) + 2 * 6;
        return {std::min(width, 150), static_cast<int>(std::ceil(metrics.height())) + 2};
    }
    QSize minimumSizeHint() const override {
        const QFontMetricsF metrics(font());
        const int ellipsis = static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("…"))));
        // The badge may shrink until an ellipsis and the padding are left. The outer minimum
        // covers a plan shorter than that, whose minimum must not exceed its own size hint.
        return {std::min(sizeHint().width(), ellipsis + 2 * 6), sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        const QColor colour = Theme::provider(provider_, scheme);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(colour, 0.12));
        painter.drawPath(Capsule(QRectF(rect())));
        // Brighter on dark, darker on light, so the text stands out from its own tint.
        const qreal shift = scheme == ColorScheme::dark ? 0.05 : -0.12;
        const auto channel = [shift](float value) {
            // Shifting can leave the valid range: 0.98 + 0.05 on dark would be 1.03 and is held at
            // 1.
            return std::clamp<float>(value + static_cast<float>(shift), 0, 1);
        };
        QColor ink;
        ink.setRgbF(channel(colour.redF()), channel(colour.greenF()), channel(colour.blueF()), colour.alphaF());
        painter.setPen(ink);
        painter.setFont(font());
        // The same 6 and 1 that sizeHint adds around the text. If the two differ, a plan that fits
        // the hint would be elided.
        const QRectF inside = QRectF(rect()).adjusted(6, 1, -6, -1);
        painter.drawText(inside, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(font()).elidedText(plan_, Qt::ElideRight, inside.width()));
    }

private:
    QString plan_;
    Provider provider_;
};

// A tile's rounded ground: faint white on dark, milky on light.
class TileGround final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::tileGround(environment::colorScheme(this)));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// A rectangle whose right-hand corners are rounded: the end of the bar's projected part.
QPainterPath roundedEnd(const QRectF& rect, qreal radius) {
    // The radius is limited by the full width, not half of it, since only one side is rounded; the
    // height is halved because two corners share that side. A part 2 wide gets a radius of at most
    // 2.
    const qreal r = std::min({radius, rect.width(), rect.height() / 2});
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.right() - r, rect.top());
    // Qt counts angles anticlockwise from three o'clock, so starting at 90 and sweeping -90 runs
    // clockwise from the top edge to the right edge; the second arc continues from there to the
    // bottom.
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - r);
    path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(rect.bottomLeft());
    path.closeSubpath();
    return path;
}

// One line opening with a word in bold: the rest is cut short where the line is too narrow.
// `parts` is given the two texts' views.
QWidget* leadAndRest(const QString& lead, const QFont& leadFont, Tone leadTone, const QString& rest, const QFont& font,
                     Tone tone, Qt::TextElideMode mode, std::pair<QLabel*, ElidedText*>& parts) {
    auto* view = new QWidget;
    auto* layout = tightRow(view, 0);
    // Both views are handed back through parts because reasonLine later renews their texts. The
    // widget returned is their parent and owns them.
    parts.first = label(lead, leadFont, std::move(leadTone));
    parts.second = new ElidedText(rest, font, std::move(tone), mode);
    layout->addWidget(parts.first, 0, Qt::AlignVCenter);
    layout->addWidget(parts.second, 0, Qt::AlignVCenter);
    return view;
}

// Under the id: how old the data is, or the tool's name before the first poll.
QString ageText(const AccountCard::Inputs& inputs) {
    return inputs.snapshot ? PlainText::text(TimeText::ago(inputs.snapshot->fetchedAt, inputs.now))
                           : PlainText::text(provider::displayName(inputs.profile.provider));
}

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // Both sides are rounded here, so the radius also stops at half the width: a part 4 wide gets
    // at most 2 and stays a clean pill instead of a distorted corner.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hero bar

HeroBar::HeroBar(double used, double projected, Provider provider, QWidget* parent)
    : QWidget(parent), provider_(provider), used_(used), projected_(std::isfinite(projected) ? projected : 0),
      usedReveal_(new RevealedFraction(this, UsageBar::shownFraction(used),
                                       [this](double fraction, double opacity) {
                                           // The reveal reports the share and opacity to draw at
                                           // this moment, which can differ from used_ while it
                                           // animates. paintEvent uses these drawn values only.
                                           drawnUsed_ = fraction;
                                           usedOpacity_ = opacity;
                                           update();
                                       })),
      timeline_(this, 1.0 / 30,
                [this] {
                    const PanelMotion motion = environment::panelMotion(this);
                    // The stripes move only when there is a projection to show and the panel's
                    // motion is neither reduced nor still. projected_ is part of this condition,
                    // so changing it calls for timeline_.refresh().
                    return projected_ > 0 && !motion.reduced && !motion.still;
                },
                [this](double now) {
                    // The 6 is also passed to paintStripes together with this offset, so the two
                    // belong together and should be changed as a pair.
                    offset_ = Stripes::offset(now, 6);
                    update();
                },
                [this] {
                    // A running timeline picks up the shared clock's present phase; a stopped one
                    // returns to offset 0, so a still bar looks the same each time.
                    offset_ = timeline_.isRunning() ? Stripes::offset(motion::Ticker::shared().now(), 6) : 0;
                    update();
                }) {
    // A projection known from the start begins at its own value, while one that turns up later is
    // created at 0 by setValues and grows.
    if (projected_ > 0) makeProjectedReveal(projected_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
    setAccessibleName(AccountCard::usedLabel(used));
}

void HeroBar::makeProjectedReveal(double value) {
    projectedReveal_ = new RevealedFraction(this, value, [this](double fraction, double opacity) {
        drawnProjected_ = fraction;
        projectedOpacity_ = opacity;
        update();
    });
}

void HeroBar::setValues(double used, double projected) {
    used_ = used;
    setAccessibleName(AccountCard::usedLabel(used));
    usedReveal_->setValue(UsageBar::shownFraction(used));
    // A projection that is infinite or not a number counts as none, as in the constructor; it
    // would otherwise reach the width arithmetic in paintEvent.
    projected_ = std::isfinite(projected) ? projected : 0;
    // A projection that was not there grows out of the used part.
    if (projectedReveal_ == nullptr && projected_ > 0) makeProjectedReveal(0);
    // Once made, the reveal is kept even when the projection goes away: it is given 0 and can take
    // the striped part back, and it is there again for the next projection.
    if (projectedReveal_ != nullptr) projectedReveal_->setValue(projected_);
    timeline_.refresh();
}

// The width is left to the layout through the expanding policy, so the hint asks for none and the
// bar can become as narrow as the card requires.
QSize HeroBar::sizeHint() const { return {0, barHeight}; }
QSize HeroBar::minimumSizeHint() const { return {0, barHeight}; }

void HeroBar::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    const QColor colour = Theme::provider(provider_, scheme);
    const QRectF bar(0, 0, width(), barHeight);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Everything below is drawn inside this clip, which gives the bar its rounded ends whatever
    // the parts on it measure.
    painter.setClipPath(rounded(bar, barRadius));
    painter.fillRect(bar, Theme::withOpacity(colour, scheme == ColorScheme::dark ? 0.18 : 0.14));

    const qreal usedWidth = bar.width() * std::clamp(drawnUsed_, 0.0, 1.0);
    if (usedWidth > 0) {
        // The fade spans the used part and not the whole bar, so its far end has the weaker colour
        // at any share.
        QLinearGradient fade(0, 0, usedWidth, 0);
        fade.setColorAt(0, colour);
        fade.setColorAt(1, Theme::withOpacity(colour, 0.78));
        painter.setOpacity(usedOpacity_);
        painter.setBrush(fade);
        painter.drawPath(rounded(QRectF(0, 0, usedWidth, barHeight), barRadius));
    }
    // The projected part starts where the used part ends and isn't limited itself. On a bar 300
    // wide with 0.4 used and 0.8 projected it would run from 120 to 360, and the bar's clip cuts
    // it off at 300.
    const qreal projectedWidth = bar.width() * drawnProjected_;
    if (projectedWidth > 0) {
        const QRectF part(usedWidth, 0, projectedWidth, barHeight);
        // The painter still carries the used part's opacity, so the projection has to set its own.
        painter.setOpacity(projectedOpacity_);
        // Intersecting keeps the bar's rounded clip in force; replacing it would let stripes run
        // past the bar's corners and end.
        painter.setClipPath(roundedEnd(part, barRadius), Qt::IntersectClip);
        paintStripes(painter, part, colour, 0.38, 0.16, 6, offset_);
    }
}

// ---------------------------------------------------------------------------------------------
// Pin toggle

PinToggle::PinToggle(bool isPinned, const ProfileID& profile, QWidget* parent)
    : QAbstractButton(parent), isPinned_(isPinned), profile_(profile), pinProgress_(isPinned ? 1 : 0),
      animation_([this](const QVariant& value) {
          progress_ = value.toDouble();
          update();
      }),
      pinAnimation_([this](const QVariant& value) {
          // Two separate animations drive the pin: progress_ for the hover's growth and tilt, and
          // pinProgress_ for the change between outline and filled. They can run at the same time
          // without disturbing each other.
          pinProgress_ = value.toDouble();
          update();
      }) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    describe();
}

void PinToggle::describe() {
    // Both texts tell what a click would do and not the present state, so they must be renewed
    // whenever isPinned_ changes.
    setToolTip(isPinned_ ? QStringLiteral("Unpin")
                         : QStringLiteral("Pin: open on this account and show it in the menu bar"));
    setAccessibleName((isPinned_ ? QStringLiteral("Unpin ") : QStringLiteral("Pin ")) + PlainText::text(profile_.rawValue));
}

void PinToggle::setPinned(bool isPinned) {
    // A click doesn't flip the state here. The card calls its pin or unpin action, and the look
    // changes when new inputs arrive through this method; an unchanged state restarts nothing.
    if (isPinned == isPinned_) return;
    isPinned_ = isPinned;
    describe();
    const bool reduced = environment::panelMotion(this).reduced;
    // Starts from the present progress and not from 0 or 1, so a change of mind half way turns
    // back without a jump. Reduced motion keeps the animation but swaps the pin's own curve for a
    // plain ease.
    pinAnimation_.start(pinProgress_, isPinned ? 1.0 : 0.0, reduced ? motion::easeInOut() : pinCurve());
    update();
}

void PinToggle::enterEvent(QEnterEvent* event) {
    setPinHovered(true);
    QAbstractButton::enterEvent(event);
}

void PinToggle::leaveEvent(QEvent* event) {
    setPinHovered(false);
    QAbstractButton::leaveEvent(event);
}

void PinToggle::setPinHovered(bool hovered) {
    if (hovered == pinHovered_) return;
    pinHovered_ = hovered;
    // Under reduced motion the pin only changes colour.
    const bool reduced = environment::panelMotion(this).reduced;
    const double target = hovered && !reduced ? 1.0 : 0.0;
    if (reduced) {
        // A running animation must stop before the value is set, or its next step would overwrite
        // progress_.
        animation_.stop();
        progress_ = target;
    } else {
        animation_.start(progress_, target, hoverCurve());
    }
    // Needed beside the animation: the colour depends on pinHovered_ directly, and under reduced
    // motion progress_ may not change at all.
    update();
}

void PinToggle::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    // The spring may carry the pin a little past either look; the colours and the fill stop there.
    const double pinned = std::clamp(pinProgress_, 0.0, 1.0);
    const QColor violet = Theme::violet(scheme);
    // While hovered the pin takes full violet at once; otherwise the colour follows the pin's
    // progress from secondary to violet.
    const QColor colour = pinHovered_ ? violet : blend(Theme::secondary(scheme), violet, pinned);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre first makes the scaling and the turn happen around the
    // middle. At full hover the glyph's 15 becomes 15 * 1.15 = 17.25, tilted 12 degrees
    // anticlockwise.
    painter.translate(centre);
    painter.scale(1 + 0.15 * progress_, 1 + 0.15 * progress_);
    painter.rotate(-12 * progress_);
    const QRectF glyph(-7.5, -7.5, 15, 15);
    // The outline stays until the filled pin is complete, and the filled one is laid over it with
    // growing opacity: at 0.4 the fill shows at 40 per cent above a whole outline.
    if (pinned < 1) paintPinGlyph(painter, glyph, false, colour);
    if (pinned > 0) {
        painter.setOpacity(pinned);
        paintPinGlyph(painter, glyph, true, colour);
    }
}

// ---------------------------------------------------------------------------------------------
// Card

ExpandedCard::ExpandedCard(AccountCard::Inputs inputs, CardActions actions, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), actions_(std::move(actions)), shown_(AccountCard::shown(inputs_)),
      shape_(shapeOf(shown_)) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(14, 14, 14, 16);
    stack_->setSpacing(14);
    // The identity row must come first: buildPart counts on it holding position 0 of the stack. It
    // is never rebuilt, only updated.
    stack_->addWidget(identityRow());
    // Built from top to bottom, since each part's position is worked out from the number of views
    // in the parts above it.
    for (const PartIndex part : {usagePart, reasonPart, failurePart}) buildPart(part);
}

void ExpandedCard::setInputs(AccountCard::Inputs inputs) {
    if (inputs == inputs_) return;
    inputs_ = std::move(inputs);
    // Must be done before any updater runs or any part is built, because they read inputs_ and
    // shown_ through this object and not copies of them.
    shown_ = AccountCard::shown(inputs_);
    const Shape shape = shapeOf(shown_);
    updateIdentity();
    for (const PartIndex part : {usagePart, reasonPart, failurePart}) {
        // Compared with the shape the views were built for. A rebuilt part is made from the
        // present values and needs no updater run. Only the part that changed is replaced, so the
        // others keep their widgets and running animations.
        if (sameShape(part, shape, shape_)) {
            for (const auto& update : parts_[part].updaters) update();
        } else {
            buildPart(part);
        }
    }
    // Stored after the loop, as each comparison inside it needs the former shape.
    shape_ = shape;
    // Colours can depend on values, such as a limit turning critical, so the restylers run even
    // though the scheme is the same.
    restyle();
}

ExpandedCard::Shape ExpandedCard::shapeOf(const AccountCard::Shown& shown) {
    Shape shape;
    // The shape holds what decides which widgets exist, not the figures in them. Usage rising from
    // 40 to 50 per cent leaves it equal, while a reset time or a projection that appears changes
    // it and forces a rebuild.
    shape.usage = shown.usage;
    if (shown.usage == AccountCard::Shown::Usage::hero && shown.hero) {
        shape.hero = shown.hero->id;
        shape.resets = shown.hero->resetsAt.has_value();
        shape.projection = shown.projection.has_value();
        // The ids are kept in order, so a mere reordering counts as a change. The tiles' closures
        // find their window by index and rely on this.
        for (const LimitWindow& tile : shown.tiles) shape.tiles.push_back(tile.id);
    }
    // Counted only for the empty text, the one usage state in which buildPart looks at the flag;
    // elsewhere a change of it rebuilds nothing.
    shape.reportLink = shown.usage == AccountCard::Shown::Usage::emptyText && shown.reportLink;
    if (shown.reason) shape.reason = shown.reason->kind;
    shape.failure = shown.failure.has_value();
    return shape;
}

bool ExpandedCard::sameShape(PartIndex part, const Shape& a, const Shape& b) {
    switch (part) {
    case usagePart:
        // The fields that depend on a hero stay at their defaults in the other states, so
        // comparing all of them is right whatever the usage is.
        return a.usage == b.usage && a.hero == b.hero && a.resets == b.resets && a.projection == b.projection &&
               a.tiles == b.tiles && a.reportLink == b.reportLink;
    case reasonPart: return a.reason == b.reason;
    case failurePart: return a.failure == b.failure;
    case partCount: break;
    }
    return true;
}

// Replaces the views and closures of one part and leaves the others in place. The helpers called
// below write to updaters_, restylers_ and reportLinks_, which are scratch lists for the part
// being built.
void ExpandedCard::buildPart(PartIndex index) {
    Part& part = parts_[index];
    for (QWidget* view : part.views) {
        stack_->removeWidget(view);
        dropLater(view);
    }
    // Drops the old closures together with the old views. They hold plain pointers to those
    // widgets, so keeping one would mean calling into a widget that is going away.
    part = Part();
    // These members point into the part being replaced and are handed out or used elsewhere, so
    // they go back to null unless the new content sets them again.
    if (index == usagePart) heroBar_ = nullptr;
    if (index == reasonPart) unpinButton_ = nullptr;
    updaters_.clear();
    restylers_.clear();
    reportLinks_.clear();

    // An empty alignment lets a view fill the card's width; a leading one keeps the report link at
    // its own size.
    std::vector<std::pair<QWidget*, Qt::Alignment>> views;
    switch (index) {
    case usagePart:
        switch (shown_.usage) {
        case AccountCard::Shown::Usage::hero:
            views.emplace_back(hero(*shown_.hero), Qt::Alignment());
            if (!shown_.tiles.empty()) views.emplace_back(tiles(), Qt::Alignment());
            break;
        case AccountCard::Shown::Usage::apiKey:
            views.emplace_back(apiKeyText(), Qt::Alignment());
            break;
        case AccountCard::Shown::Usage::emptyText: {
            ToneLabel* text = label(shown_.emptyText, Theme::font(12), Theme::secondary, true);
            updaters_.push_back([this, text] { text->setText(shown_.emptyText); });
            views.emplace_back(text, Qt::Alignment());
            if (shown_.reportLink) views.emplace_back(reportLink(true), Qt::AlignLeading);
            break;
        }
        }
        break;
    case reasonPart:
        if (shown_.reason) views.emplace_back(reasonLine(*shown_.reason), Qt::Alignment());
        break;
    case failurePart:
        if (shown_.failure) views.emplace_back(failureLine(*shown_.failure), Qt::Alignment());
        break;
    case partCount:
        break;
    }

    // After the identity row and the parts above this one.
    int at = 1;
    // Suppose the usage part has a hero and tiles: the reason then begins at 1 + 2 = 3. Parts
    // below needn't be counted, as inserting pushes them down.
    for (int above = 0; above < index; ++above) at += static_cast<int>(parts_[above].views.size());
    for (const auto& [view, alignment] : views) {
        stack_->insertWidget(at++, view, 0, alignment);
        part.views.push_back(view);
    }
    part.updaters = std::move(updaters_);
    part.restylers = std::move(restylers_);
    part.links = std::move(reportLinks_);
    // A moved-from container is valid but its content is unspecified, so the lists are emptied
    // before they are used again.
    updaters_.clear();
    restylers_.clear();
    reportLinks_.clear();
    // Put together again from all parts, so the card's list also holds the links of parts that
    // were not rebuilt and none from the part that was replaced.
    for (const Part& each : parts_) reportLinks_ += each.links;
    const ColorScheme scheme = environment::colorScheme(this);
    // The figures, bars and rich-text sentences are created without colours or without text and
    // get them here. Only the new part's restylers need to run.
    for (const auto& restyler : part.restylers) restyler(scheme);
}

bool ExpandedCard::event(QEvent* event) {
    // The restylers cover what holds fixed colours. Labels built with a tone function and the
    // card's own ground look the scheme up themselves.
    if (environment::schemeMayHaveChanged(event))
        restyle();
    return QWidget::event(event);
}

void ExpandedCard::restyle() {
    const ColorScheme scheme = environment::colorScheme(this);
    for (const Part& part : parts_)
        for (const auto& restyler : part.restylers) restyler(scheme);
}

void ExpandedCard::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    const bool dark = scheme == ColorScheme::dark;
    const QColor colour = Theme::provider(inputs_.profile.provider, scheme);
    QColor surface = Theme::cardSurface(scheme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(rect());
    QLinearGradient ground(card.topLeft(), card.bottomLeft());
    // The provider's tint lies at the top and runs into the plain surface at the bottom, stronger
    // on dark than on light.
    ground.setColorAt(0, Theme::withOpacity(colour, dark ? 0.16 : 0.09));
    ground.setColorAt(1, surface);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);
    // Stroked inside the edge.
    constexpr qreal edge = 0.5;
    painter.setPen(QPen(Theme::withOpacity(colour, dark ? 0.30 : 0.18), edge));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the outline moves in by half its width, 0.25, and the
    // radius shrinks equally to 13.75 to stay parallel to the card's edge.
    painter.drawRoundedRect(card.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), cornerRadius - edge / 2,
                            cornerRadius - edge / 2);
}

QWidget* ExpandedCard::identityRow() {
    auto* view = new QWidget;
    auto* layout = tightRow(view, 10);
    const Provider provider = inputs_.profile.provider;
    avatar_ = new Avatar(provider, 32, false,
                         inputs_.isRefreshing ? std::optional(Avatar::Badge::refreshing) : std::nullopt);
    layout->addWidget(avatar_, 0, Qt::AlignVCenter);

    auto* names = new QWidget;
    auto* lines = tightColumn(names, 2);
    lines->addWidget(new ElidedText(PlainText::text(inputs_.profile.id.rawValue), Theme::font(13, QFont::DemiBold),
                                    Theme::primary,
                                    Qt::ElideMiddle));
    auto* detail = new QWidget;
    details_ = tightRow(detail, 6);
    // Without a plan no badge is made and planBadge_ stays null, which updateIdentity reads as "no
    // plan shown".
    if (shown_.plan) {
        planBadge_ = new PlanBadge(*shown_.plan, provider);
        details_->addWidget(planBadge_, 0, Qt::AlignVCenter);
    }
    age_ = label(ageText(inputs_), Theme::font(11), Theme::secondary);
    // The age keeps its full width. When the row gets narrow the plan badge gives way, since it
    // can shrink to an ellipsis.
    age_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    details_->addWidget(age_, 0, Qt::AlignVCenter);
    details_->addStretch(1);
    lines->addWidget(detail);
    layout->addWidget(names, 1, Qt::AlignVCenter);

    auto* trailing = new QWidget;
    auto* controls = tightRow(trailing, 6);
    pinToggle_ = new PinToggle(inputs_.isPinned, inputs_.profile.id);
    connect(pinToggle_, &QAbstractButton::clicked, this, [this] {
        // The state is read at the moment of the click, so the same connection serves both
        // directions. An action that wasn't supplied is skipped.
        const auto& act = pinToggle_->isPinned() ? actions_.onUnpin : actions_.onPin;
        if (act) act();
    });
    controls->addWidget(pinToggle_, 0, Qt::AlignVCenter);
    launchButton_ = new LaunchButton(inputs_, actions_);
    controls->addWidget(launchButton_, 0, Qt::AlignVCenter);
    // The controls keep their size, and the names, the one stretching column, take up the change
    // in width.
    trailing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return view;
}

// Renews the row in place. The id's line and the avatar's provider are set once in identityRow, so
// new inputs are taken to be of the same account.
void ExpandedCard::updateIdentity() {
    avatar_->setBadge(inputs_.isRefreshing ? std::optional(Avatar::Badge::refreshing) : std::nullopt);
    // True if the badge shown carries this very plan, or if there is neither badge nor plan. In
    // the other cases the old badge is removed where there is one, and a new one is made where
    // there is a plan.
    const bool samePlan = planBadge_ != nullptr ? shown_.plan && planBadge_->accessibleName() == *shown_.plan
                                                : !shown_.plan;
    if (!samePlan) {
        if (planBadge_ != nullptr) {
            details_->removeWidget(planBadge_);
            dropLater(planBadge_);
            planBadge_ = nullptr;
        }
        if (shown_.plan) {
            planBadge_ = new PlanBadge(*shown_.plan, inputs_.profile.provider);
            // Position 0 puts the badge before the age again, where identityRow had placed it.
            details_->insertWidget(0, planBadge_, 0, Qt::AlignVCenter);
        }
    }
    age_->setText(ageText(inputs_));
    pinToggle_->setPinned(inputs_.isPinned);
    launchButton_->setInputs(inputs_);
}

QString ExpandedCard::resetText(const LimitWindow& window, Time now) {
    // Without a reset time now stands in, which amounts to a duration of zero. The hero avoids
    // that by showing this line only when the window has a reset time.
    return QStringLiteral("Resets in ") + PlainText::text(TimeText::duration(window.resetsAt.value_or(now), now));
}

QString ExpandedCard::resetDetail(const LimitWindow& window, std::optional<double> rate, Time now) {
    QString detail = PlainText::text(TimeText::clock(window.resetsAt.value_or(now), now));
    // The rate is optional and brings its separator with it, so a missing one leaves the clock
    // time alone without a dangling dot.
    if (rate) detail += QStringLiteral(" · ") + AccountCard::rateFigure(*rate);
    return detail;
}

QString ExpandedCard::tileCaption(const LimitWindow& window, Time now) {
    // With no reset time a window at 1.0 or above says "used up", and one at 0.4 gets a single
    // space; the caption's view exists in both cases.
    if (!window.resetsAt) return window.usedFraction >= 1 ? QStringLiteral("used up") : QStringLiteral(" ");
    return QStringLiteral("resets ") + PlainText::text(TimeText::compact(*window.resetsAt, now)) + QStringLiteral(" · ") +
           PlainText::text(TimeText::clock(*window.resetsAt, now));
}

QWidget* ExpandedCard::hero(const LimitWindow& window) {
    const double used = window.usedFraction;
    auto* view = new QWidget;
    auto* stack = tightColumn(view, 8);

    auto* top = new QWidget;
    auto* topRow = tightRow(top, 8);
    auto* left = new QWidget;
    auto* figureColumn = tightColumn(left, 0);
    auto* heroLabel =
        label(PlainText::text(TimeText::heroLabel(window)), spaced(Theme::font(11, QFont::DemiBold), 0.44), Theme::secondary);
    figureColumn->addWidget(heroLabel);
    auto* number = new QWidget;
    auto* numberRow = tightRow(number, 6);
    // The figure is given a way to read the share and not the number, so its updater and restyler
    // see each new value. Reading through shown_.hero is valid because losing the hero changes the
    // shape and drops these closures.
    numberRow->addWidget(figure([this] { return shown_.hero->usedFraction; }, 44, 20, 6, -0.88), 0, Qt::AlignBottom);
    auto* remaining = label(QStringLiteral("remaining"), Theme::font(12), Theme::secondary);
    // Both views are aligned by their bottoms, and the margin lifts the small word by 7 towards
    // the large figure's line of writing.
    remaining->setContentsMargins(0, 0, 0, 7);
    numberRow->addWidget(remaining, 0, Qt::AlignBottom);
    numberRow->addStretch(1);
    figureColumn->addWidget(number);
    topRow->addWidget(left, 0, Qt::AlignBottom);
    topRow->addStretch(1);
    updaters_.push_back([this, heroLabel] { heroLabel->setText(PlainText::text(TimeText::heroLabel(*shown_.hero))); });
    // Whether there is a reset time is part of the shape, so this column never has to appear or
    // vanish during an update; its updater only renews the two texts.
    if (window.resetsAt) {
        auto* reset = new QWidget;
        auto* resetColumn = tightColumn(reset, 2);
        resetColumn->setContentsMargins(0, 0, 0, 6);
        auto* when = label(resetText(window, inputs_.now), Theme::font(12, QFont::DemiBold), Theme::primary);
        when->setAlignment(Qt::AlignTrailing);
        resetColumn->addWidget(when, 0, Qt::AlignTrailing);
        auto* clock = label(resetDetail(window, shown_.rate, inputs_.now), Theme::font(11), Theme::secondary);
        clock->setAlignment(Qt::AlignTrailing);
        resetColumn->addWidget(clock, 0, Qt::AlignTrailing);
        topRow->addWidget(reset, 0, Qt::AlignBottom);
        updaters_.push_back([this, when, clock] {
            when->setText(resetText(*shown_.hero, inputs_.now));
            clock->setText(resetDetail(*shown_.hero, shown_.rate, inputs_.now));
        });
    }
    stack->addWidget(top);

    // No projection is passed as 0, for which the bar draws no stripes.
    heroBar_ = new HeroBar(used, shown_.projection ? shown_.projection->burn : 0, inputs_.profile.provider);
    shimmer(heroBar_, inputs_.isRefreshing);
    stack->addWidget(heroBar_);
    updaters_.push_back([this] {
        // The same bar is kept and given new values, which lets it animate to them; a new bar
        // would start over. The shimmer is switched here too, since refreshing isn't part of the
        // shape.
        heroBar_->setValues(shown_.hero->usedFraction, shown_.projection ? shown_.projection->burn : 0);
        shimmer(heroBar_, inputs_.isRefreshing);
    });
    if (shown_.projection) stack->addWidget(projectionCaption(*shown_.projection));
    return view;
}

// Shared by the hero and the tiles. It shows what is left, while the test for critical takes the
// used share. The closure is copied into a restyler for the colours and an updater for the number,
// so callers register neither themselves.
PercentText* ExpandedCard::figure(std::function<double()> used, qreal size, qreal percentSize, qreal percentTop,
                                  qreal tracking) {
    auto* percent =
        new PercentText(percent::left(used()), size, percentSize, percentTop, QColor(), QColor(), tracking);
    restylers_.push_back([percent, used](ColorScheme scheme) {
        percent->setColors(AccountCard::isCritical(used()) ? Theme::criticalText(scheme) : Theme::primary(scheme),
                           Theme::tertiary(scheme));
    });
    updaters_.push_back([percent, used] { percent->setValue(percent::left(used())); });
    return percent;
}

QWidget* ExpandedCard::projectionCaption(const AccountCard::Projection& projection) {
    const Provider provider = inputs_.profile.provider;
    auto* view = new QWidget;
    auto* layout = tightRow(view, 6);
    layout->addWidget(new Glyph(QSize(14, 6),
                                [](QPainter& painter, const QRectF& frame, const QColor& colour) {
                                    painter.setClipPath(rounded(frame, 3));
                                    paintStripes(painter, frame, colour, 0.5, 0.18, 4);
                                },
                                [provider](ColorScheme scheme) { return Theme::provider(provider, scheme); }),
                      0, Qt::AlignVCenter);
    auto* sentence = label(QString(), Theme::font(11), atOpacity(Theme::primary, 0.8), true);
    // Replaces the plain format set by label. From here on whatever goes into the sentence has to
    // be escaped.
    sentence->setTextFormat(Qt::RichText);
    sentence->setAccessibleName(AccountCard::projectionCaption(projection).text());
    // The wording and the colour sit in one string, so this one closure renews both. No updater is
    // registered, because setInputs ends with restyle, which runs it.
    restylers_.push_back([this, sentence, provider](ColorScheme scheme) {
        if (!shown_.projection) return;
        const AccountCard::ProjectionCaption caption = AccountCard::projectionCaption(*shown_.projection);
        sentence->setAccessibleName(caption.text());
        // The emphasised words turn critical when the projection says the limit runs out, and
        // otherwise carry the provider's colour like the stripes beside them.
        const QColor strong = caption.runsOut ? Theme::criticalText(scheme) : Theme::provider(provider, scheme);
        // The three pieces are escaped one by one, so a "<" or "&" in them shows as itself and the
        // only markup is the bold span added here.
        sentence->setText(PlainText::escaped(caption.lead) +
                          QStringLiteral("<b style=\"color:%1\">").arg(strong.name()) +
                          PlainText::escaped(caption.strong) + QStringLiteral("</b>") +
                          PlainText::escaped(caption.tail));
    });
    layout->addWidget(sentence, 1, Qt::AlignVCenter);
    return view;
}

QWidget* ExpandedCard::tiles() {
    auto* view = new QWidget;
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    // Equal stretch makes two columns of the same width, and the small minimum lets them narrow
    // with the card.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    for (std::size_t index = 0; index < shown_.tiles.size(); ++index)
        grid->addWidget(tile(index), static_cast<int>(index / 2), static_cast<int>(index % 2));
    return view;
}

QWidget* ExpandedCard::tile(std::size_t index) {
    // This reference serves the building only. setInputs replaces shown_, so the closures below
    // keep the index and look the window up again each time.
    const LimitWindow& window = shown_.tiles[index];
    const auto used = [this, index] { return shown_.tiles[index].usedFraction; };
    auto* view = new TileGround;
    auto* stack = tightColumn(view, 5);
    stack->setContentsMargins(Insets::smallBox);

    auto* top = new QWidget;
    auto* topRow = tightRow(top, 0);
    auto* tileLabel = new ElidedText(PlainText::text(TimeText::tileLabel(window)), Theme::font(11, QFont::DemiBold),
                                     Theme::secondary, Qt::ElideRight);
    // Too narrow for "Week · " and the model, or for the group and the window's name, the tile
    // keeps the model's or the window's name whole.
    const auto shortForms = [](const LimitWindow& shown) {
        QStringList forms;
        if (const auto word = TimeText::tileKeyWord(shown)) forms.push_back(PlainText::text(*word));
        return forms;
    };
    // Given again with each new text in the updater, since the short form is derived from the
    // window and could otherwise belong to an earlier label.
    tileLabel->setShortForms(shortForms(window));
    topRow->addWidget(tileLabel, 1, Qt::AlignBottom);
    topRow->addSpacing(4);
    topRow->addWidget(figure(used, 16, 9, 3, 0), 0, Qt::AlignBottom);
    stack->addWidget(top);

    auto* bar = new UsageBar(used(), QColor(), 4);
    restylers_.push_back([bar, used, provider = inputs_.profile.provider](ColorScheme scheme) {
        // The bar turns critical by the same test as the figure above it, so both change together.
        // No track is given, which leaves it to the bar.
        bar->setColors(AccountCard::isCritical(used()) ? Theme::critical(scheme) : Theme::provider(provider, scheme),
                       std::nullopt);
    });
    stack->addWidget(bar);
    auto* caption = new ElidedText(tileCaption(window, inputs_.now), Theme::font(10), Theme::tertiary, Qt::ElideRight);
    stack->addWidget(caption);
    // Covers the label, bar and caption. The percentage is missing here on purpose: figure has
    // already registered its own updater.
    updaters_.push_back([this, index, tileLabel, bar, caption, shortForms] {
        const LimitWindow& shown = shown_.tiles[index];
        tileLabel->setText(PlainText::text(TimeText::tileLabel(shown)));
        tileLabel->setShortForms(shortForms(shown));
        bar->setUsed(shown.usedFraction);
        caption->setText(tileCaption(shown, inputs_.now));
    });
    return view;
}

QWidget* ExpandedCard::apiKeyText() {
    auto* sentence = label(QString(), Theme::font(12), Theme::secondary, true);
    sentence->setTextFormat(Qt::RichText);
    const QString lead = QString::fromUtf8(AccountCard::apiKeyLead);
    const QString tail = QString::fromUtf8(AccountCard::apiKeyTail);
    sentence->setAccessibleName(lead + tail);
    // The words never change, only their colours do, so a restyler is enough and there is no
    // updater.
    restylers_.push_back([sentence, lead, tail](ColorScheme scheme) {
        // The arg call with three values fills the places in one pass, so a "%1" inside the texts
        // would not be replaced in turn. HexArgb keeps the colour's alpha, which the short form of
        // the name would lose.
        sentence->setText(QStringLiteral("<span style=\"font-weight:600; color:%1\">%2</span>%3")
                              .arg(Theme::primary(scheme).name(QColor::HexArgb), PlainText::escaped(lead),
                                   PlainText::escaped(tail)));
    });
    return sentence;
}

QAbstractButton* ExpandedCard::reportLink(bool withToolTip) {
    QAbstractButton* link = labelButton(label(QStringLiteral("Report…"), Theme::font(11), Theme::violet));
    if (withToolTip)
        link->setToolTip(QStringLiteral("Send this to the Zumbrel team, with diagnostics you can check first"));
    connect(link, &QAbstractButton::clicked, this, [this] {
        // The account's id is read at the click. Without a report action the link does nothing.
        if (actions_.onReport) actions_.onReport(AccountCard::reportText(inputs_.profile.id));
    });
    // Goes to the scratch list, which buildPart moves into the part and then merges with the other
    // parts' links.
    reportLinks_.push_back(link);
    return link;
}

QWidget* ExpandedCard::reasonLine(const AccountCard::ReasonLine& reason) {
    using Kind = AccountCard::ReasonLine::Kind;
    auto* view = new QWidget;
    auto* layout = tightRow(view, 6);
    const QFont font = Theme::font(11);
    const QFont strong = Theme::font(11, QFont::DemiBold);
    const Tone body = atOpacity(Theme::primary, 0.8);
    // leadLength splits the text in two: with 6, the first six characters are the lead and the
    // rest starts at the seventh, including any space, as the row between them has no spacing.
    const QString lead = reason.text.left(reason.leadLength);
    const QString rest = reason.text.mid(reason.leadLength);
    std::pair<QLabel*, ElidedText*> parts{nullptr, nullptr};
    switch (reason.kind) {
    case Kind::pinned: {
        layout->addWidget(new Glyph(QSize(13, 13),
                                    [](QPainter& painter, const QRectF& frame, const QColor& colour) {
                                        paintPinGlyph(painter, frame, true, colour);
                                    },
                                    Theme::violet),
                          0, Qt::AlignVCenter);
        QWidget* words = leadAndRest(lead, strong, Theme::deepViolet, rest, font, body, Qt::ElideMiddle, parts);
        // The button is made together with the sentence and goes into the same tight row, so it
        // follows directly after the words and not at the card's edge.
        unpinButton_ = labelButton(label(QStringLiteral("Unpin"), strong, Theme::deepViolet));
        connect(unpinButton_, &QAbstractButton::clicked, this, [this] {
            if (actions_.onUnpin) actions_.onUnpin();
        });
        words->layout()->addWidget(unpinButton_);
        layout->addWidget(words, 0, Qt::AlignVCenter);
        break;
    }
    case Kind::autoPick:
        layout->addWidget(new Glyph(QSize(13, 13),
                                    [](QPainter& painter, const QRectF& frame, const QColor& colour) {
                                        painter.setPen(Qt::NoPen);
                                        painter.setBrush(colour);
                                        painter.drawPath(Spark(frame));
                                    },
                                    Theme::gold),
                          0, Qt::AlignVCenter);
        layout->addWidget(leadAndRest(lead, strong, body, rest, font, body, Qt::ElideRight, parts), 0,
                          Qt::AlignVCenter);
        break;
    case Kind::excluded:
    case Kind::notPicked: {
        // These two kinds show only the text after the lead and let it wrap, so they use a single
        // label and leave parts empty. The mark is aligned to the top to stay beside the first
        // line.
        const char* mark =
            reason.kind == Kind::excluded ? ":/zumbrel/ExclamationCircle.svg" : ":/zumbrel/HandPointUpLeft.svg";
        layout->addWidget(Glyph::mark(mark, 12, Theme::secondary), 0, Qt::AlignTop);
        auto* message = label(rest, font, Theme::secondary, true);
        // At most two lines.
        message->setMaximumHeight(static_cast<int>(std::ceil(2 * QFontMetricsF(font).lineSpacing())));
        layout->addWidget(message, 1, Qt::AlignVCenter);
        updaters_.push_back([this, message] { message->setText(shown_.reason->text.mid(shown_.reason->leadLength)); });
        break;
    }
    }
    // Set for the pinned and autoPick kinds alone. The pair of pointers is copied into the
    // closure, because parts itself ends with this method.
    if (parts.first != nullptr)
        updaters_.push_back([this, parts] {
            parts.first->setText(shown_.reason->text.left(shown_.reason->leadLength));
            parts.second->setText(shown_.reason->text.mid(shown_.reason->leadLength));
        });
    // A wrapping message already stretches and should have the full width, so the filler gets no
    // share of it. A one-line reason needs the filler to stay at the leading side.
    layout->addStretch(reason.kind == Kind::excluded || reason.kind == Kind::notPicked ? 0 : 1);
    return view;
}

QWidget* ExpandedCard::failureLine(const QString& message) {
    auto* view = new QWidget;
    auto* layout = tightRow(view, 6);
    auto* labelled = new QWidget;
    auto* labelRow = tightRow(labelled, 4);
    labelRow->addWidget(Glyph::mark(":/zumbrel/ExclamationCircle.svg", 12, Theme::secondary), 0, Qt::AlignVCenter);
    auto* said = new ElidedText(message, Theme::font(11), Theme::secondary, Qt::ElideRight);
    labelRow->addWidget(said, 1, Qt::AlignVCenter);
    // Reads the optional without a test: a failure that goes away changes the shape, so the part
    // and this updater are dropped instead of being run.
    updaters_.push_back([this, said] { said->setText(*shown_.failure); });
    layout->addWidget(labelled, 0, Qt::AlignVCenter);
    // The link stands outside the labelled group, so it stays whole while a long message is
    // shortened to make room.
    layout->addWidget(reportLink(false), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return view;
}

}  // namespace zumbrel
