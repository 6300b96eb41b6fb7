/*
 * Lays an account out on one line: avatar, title over subtitle, two usage bars, a value column and
 * a chevron. The constructor fills row_ first, because the building steps read their texts,
 * fractions and colour roles from it, and it ends with restyle and describe. setRow swaps row_ and
 * pushes the new values into the same child widgets, rebuilding the value column only when its
 * kind changes. The text lines hold a function of the colour scheme, while the bars and the figure
 * hold plain colours that restyle must set again. A hover change only repaints the row and its
 * chevron.
 */
#include "app/popover/CompactRow.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "app/kit/Avatar.hpp"
#include "app/kit/Callout.hpp"
#include "app/kit/ElidedText.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PercentText.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/Shimmer.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/UsageBar.hpp"
#include "app/platform/TemplateImage.hpp"

namespace zumbrel {
namespace {

// Used twice: as the layout's margins and as the avatar's x in resizeEvent. The avatar is outside
// the layout, so both must agree for it to sit on its placeholder.
constexpr int padding = 8;
constexpr int avatarSize = 30;
constexpr qreal cornerRadius = 12;


// Turns a colour role into a colour for one scheme. The provider matters only to the provider
// role. The return after the switch covers a value outside the enumeration, which then reads as
// primary.
QColor colour(AccountRow::Color role, Provider provider, ColorScheme scheme) {
    switch (role) {
        case AccountRow::Color::primary: return Theme::primary(scheme);
        case AccountRow::Color::secondary: return Theme::secondary(scheme);
        case AccountRow::Color::tertiary: return Theme::tertiary(scheme);
        case AccountRow::Color::warning: return Theme::warning(scheme);
        case AccountRow::Color::critical: return Theme::critical(scheme);
        case AccountRow::Color::criticalText: return Theme::criticalText(scheme);
        case AccountRow::Color::provider: return Theme::provider(provider, scheme);
        case AccountRow::Color::fill: return Theme::fill(scheme);
    }
    return Theme::primary(scheme);
}

// Keeps "no role" apart from any colour: restyle hands an absent track on as nullopt, so the bar
// derives its track itself.
std::optional<QColor> colour(std::optional<AccountRow::Color> role, Provider provider, ColorScheme scheme) {
    if (!role) return std::nullopt;
    return colour(*role, provider, scheme);
}

QFont spaced(QFont font, qreal spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// One line of text in a colour role, cut short with an ellipsis when it doesn't fit. Drawn, never
// parsed: outside text shows as it is.
ElidedText* line(const QString& text, const QFont& font, AccountRow::Color role, Provider provider,
                 Qt::Alignment alignment = Qt::AlignLeading) {
    // The role and provider are captured by value and the colour is looked up for the scheme
    // passed in, so the line needs no help from restyle when the scheme changes.
    auto* view = new ElidedText(text, font, [role, provider](ColorScheme scheme) { return colour(role, provider, scheme); },
                                Qt::ElideRight);
    view->setAlignment(alignment);
    return view;
}

// The disclosure chevron, drawn only while the row is hovered; it keeps its place either way.
class Chevron final : public QWidget {
public:
    explicit Chevron(std::function<bool()> shown) : shown_(std::move(shown)) {
        setFixedSize(8, 12);
        // Hover and clicks over the chevron belong to the row beneath it, so the chevron takes no
        // part in mouse handling.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The state is asked for at paint time and not stored here, so whoever changes it must
        // also call update() on the chevron.
        if (!shown_()) return;
        // About the height of a 10-pixel semibold symbol.
        const QSizeF drawn(8, 10.5);
        QPainter painter(this);
        // Centred vertically: (12 - 10.5) / 2 puts the symbol 0.75 below the top.
        painter.drawImage(QRectF(QPointF(0, (height() - drawn.height()) / 2), drawn),
                          templateImage(QStringLiteral(":/zumbrel/ChevronRight.svg"), drawn,
                                        Theme::tertiary(environment::colorScheme(this)), devicePixelRatioF()));
    }

private:
    std::function<bool()> shown_;
};

}  // namespace

CompactRow::CompactRow(Profile profile, std::optional<UsageSnapshot> snapshot, std::optional<UsageStatus> status,
                       bool isRefreshing, std::optional<Account> drift, double nearLimit, Time /*now*/,
                       bool previewHover, std::function<void()> onLogIn, QWidget* parent)
    : QWidget(parent),
      row_{.profile = std::move(profile),
           .snapshot = std::move(snapshot),
           .status = std::move(status),
           .isRefreshing = isRefreshing,
           .drift = std::move(drift),
           .nearLimit = nearLimit},
      previewHover_(previewHover),
      onLogIn_(std::move(onLogIn)) {
    const Provider provider = row_.profile.provider;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(10);

    // The avatar's badge overhangs the disc: the layout keeps the disc's place, and the avatar is
    // laid over it, so the overhang doesn't push the text away.
    const std::optional<AccountRow::Badge> badge = row_.badge();
    std::optional<Avatar::Badge> avatarBadge;
    // There are two kinds of badge here, so whatever isn't refreshing becomes nearLimit. setRow
    // repeats this mapping and must change with it.
    if (badge) avatarBadge = *badge == AccountRow::Badge::refreshing ? Avatar::Badge::refreshing : Avatar::Badge::nearLimit;
    avatar_ = new Avatar(provider, avatarSize, row_.isLoggedOut(), avatarBadge, this);
    // An empty widget of the disc's size holds the avatar's place in the layout; resizeEvent moves
    // the real avatar over it.
    auto* avatarPlace = new QWidget(this);
    avatarPlace->setFixedSize(avatarSize, avatarSize);
    layout->addWidget(avatarPlace, 0, Qt::AlignVCenter);

    auto* text = new QWidget(this);
    auto* lines = new QVBoxLayout(text);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    // Ids and e-mails are read from files: a control character in one must not break the line.
    const QString title = PlainText::oneLine(row_.profile.id.rawValue);
    const QString subtitle = PlainText::oneLine(row_.subtitle());
    title_ = line(title, Theme::font(13, QFont::DemiBold), row_.titleColor(), provider);
    lines->addWidget(title_);
    subtitle_ = line(subtitle, Theme::font(11), row_.subtitleColor(), provider);
    // Too narrow for the whole subtitle, the row keeps its detail: why the account can't be used,
    // or the e-mail a drifted account is signed in as; resting the pointer on it tells the rest.
    subtitle_->setShortForms({PlainText::oneLine(row_.shortSubtitle())});
    subtitle_->setWholeTextTip(true);
    subtitle_->setToolTip(PlainText::toolTipText(row_.subtitleHelp()));
    lines->addWidget(subtitle_);
    layout->addWidget(text, 1, Qt::AlignVCenter);

    // The bars and the value column must exist before restyle and describe run below, since both
    // use upperBar_ and lowerBar_ without a null check.
    layout->addWidget(makeBars(), 0, Qt::AlignVCenter);
    layout->addWidget(makeValue(), 0, Qt::AlignVCenter);
    // The chevron reads the row's two flags through this closure, so setHovering and setRow only
    // need to ask it to repaint.
    chevron_ = new Chevron([this] { return hovering_ || previewHover_; });
    layout->addWidget(chevron_, 0, Qt::AlignVCenter);

    // Later siblings are stacked above earlier ones, and the text and the other columns were
    // created after the avatar; without this they could cover its overhanging badge.
    avatar_->raise();
    restyle();
    describe();
}

// One element for assistive technology, named by what its parts say.
void CompactRow::describe() {
    // The name is composed from what the child views hold, so this must run after they have been
    // given their new values, as setRow does.
    QStringList said{avatar_->accessibleName(), title_->text(), subtitle_->text(), upperBar_->accessibleName(),
                     lowerBar_->accessibleName()};
    const AccountRow::Value value = row_.value();
    // The percentage and its tag are added only when the value column shows a figure: with 42 per
    // cent left, "42%" and the tag's text follow the bars' names.
    if (const auto* figure = std::get_if<AccountRow::Figure>(&value))
        said << QStringLiteral("%1%").arg(figure->percent) << PlainText::text(figure->tag);
    if (logIn_ != nullptr) said << logIn_->accessibleName();
    setAccessibleName(said.join(QStringLiteral(", ")));
}

void CompactRow::setRow(AccountRow row, bool previewHover) {
    const Provider provider = row.profile.provider;
    // Taken before row_ is overwritten: it is the kind the value column was built for, and
    // comparing it with the new row's kind decides between rebuilding and updating.
    const std::size_t valueKind = row_.value().index();
    row_ = std::move(row);
    previewHover_ = previewHover;

    const std::optional<AccountRow::Badge> badge = row_.badge();
    std::optional<Avatar::Badge> avatarBadge;
    if (badge) avatarBadge = *badge == AccountRow::Badge::refreshing ? Avatar::Badge::refreshing : Avatar::Badge::nearLimit;
    avatar_->setDimmed(row_.isLoggedOut());
    avatar_->setBadge(avatarBadge);
    avatar_->raise();

    const AccountRow::Color titleRole = row_.titleColor();
    title_->setText(PlainText::oneLine(row_.profile.id.rawValue));
    title_->setTone([titleRole, provider](ColorScheme scheme) { return colour(titleRole, provider, scheme); });
    const AccountRow::Color subtitleRole = row_.subtitleColor();
    subtitle_->setText(PlainText::oneLine(row_.subtitle()));
    subtitle_->setShortForms({PlainText::oneLine(row_.shortSubtitle())});
    subtitle_->setTone([subtitleRole, provider](ColorScheme scheme) { return colour(subtitleRole, provider, scheme); });
    subtitle_->setToolTip(PlainText::toolTipText(row_.subtitleHelp()));

    const AccountRow::Bars bars = row_.bars();
    upperBar_->setUsed(bars.upper.used);
    lowerBar_->setUsed(bars.lower.used);
    // Skipped when the row isn't refreshing and holds no effect, so plain value updates leave the
    // bars alone. An existing effect still gets the call with false when refreshing ends.
    if (row_.isRefreshing || bars_->graphicsEffect() != nullptr) shimmer(bars_, row_.isRefreshing);

    const AccountRow::Value value = row_.value();
    // The kind is the variant's index: log in, figure or dash. Its pointers are cleared before
    // fillValue, which sets just those of the new kind. A stale figure_ would send restyle into
    // std::get on the wrong alternative, which throws, and a stale logIn_ would still be announced
    // by describe.
    if (value.index() != valueKind) {
        clearLater(*value_);
        logIn_ = nullptr;
        figure_ = nullptr;
        tag_ = nullptr;
        fillValue();
    } else if (const auto* figure = std::get_if<AccountRow::Figure>(&value)) {
        // With the kind unchanged, figure_ and tag_ are those fillValue made, so they can be
        // updated in place. The button and the dash have nothing that varies with the row.
        figure_->setValue(figure->percent);
        tag_->setText(PlainText::text(figure->tag));
        const AccountRow::Color tagRole = figure->tagColor;
        tag_->setTone([tagRole, provider](ColorScheme scheme) { return colour(tagRole, provider, scheme); });
    }
    // Needed even when the scheme is the same, because the new row may give the bars and the
    // figure other colour roles or another opacity. describe follows, as it reads the updated
    // children.
    restyle();
    describe();
    update();
    chevron_->update();
}

QWidget* CompactRow::makeBars() {
    auto* bars = new QWidget(this);
    bars_ = bars;
    bars->setFixedWidth(64);
    auto* stack = new QVBoxLayout(bars);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    const AccountRow::Bars shown = row_.bars();
    // The bars start with an invalid colour and get their real one from restyle. Their heights are
    // fixed here: setRow passes on the used shares only.
    upperBar_ = new UsageBar(shown.upper.used, QColor(), shown.upper.height);
    lowerBar_ = new UsageBar(shown.lower.used, QColor(), shown.lower.height);
    stack->addWidget(upperBar_);
    stack->addWidget(lowerBar_);
    if (row_.isRefreshing) shimmer(bars, true);
    return bars;
}

QWidget* CompactRow::makeValue() {
    auto* column = new QWidget(this);
    // A fixed width keeps the bars and the chevron in the same place whether the column holds a
    // button, a figure or a dash.
    column->setFixedWidth(56);
    value_ = new QVBoxLayout(column);
    value_->setContentsMargins(0, 0, 0, 0);
    value_->setSpacing(0);
    fillValue();
    return column;
}

// Fills the empty value column with the view for the row's current value. The caller must have
// emptied the column and nulled logIn_, figure_ and tag_ beforehand; the dash is kept in no
// member, since nothing updates it.
void CompactRow::fillValue() {
    const Provider provider = row_.profile.provider;
    QVBoxLayout* stack = value_;
    std::visit(
        [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, AccountRow::LogIn>) {
                logIn_ = new PlainButton(new CalloutButtonLabel(QStringLiteral("Log in"), false, 9));
                connect(logIn_, &QAbstractButton::clicked, this, [this] {
                    // An empty std::function throws when called, so a row given no callback
                    // ignores the click.
                    if (onLogIn_) onLogIn_();
                });
                stack->addWidget(logIn_, 0, Qt::AlignTrailing | Qt::AlignVCenter);
            } else if constexpr (std::is_same_v<Value, AccountRow::Figure>) {
                // Colours are left invalid here too. fillValue runs before restyle in both the
                // constructor and setRow, and restyle supplies them.
                figure_ = new PercentText(value.percent, 18, 10, 3, QColor(), QColor(), 0);
                stack->addWidget(figure_, 0, Qt::AlignTrailing);
                tag_ = line(PlainText::text(value.tag), spaced(Theme::font(9, QFont::DemiBold), 0.45), value.tagColor, provider,
                            Qt::AlignTrailing);
                stack->addWidget(tag_, 0, Qt::AlignTrailing);
            } else {
                // The figure's rounded heavy dash has no counterpart here: the heaviest weight.
                stack->addWidget(line(QStringLiteral("\u2014"), Theme::font(18, QFont::Black), AccountRow::Color::tertiary,
                                          provider, Qt::AlignTrailing),
                                 0, Qt::AlignTrailing);
            }
        },
        row_.value());
}

void CompactRow::restyle() {
    const ColorScheme scheme = environment::colorScheme(this);
    const Provider provider = row_.profile.provider;
    // The bars fade by their colours: the track a bar derives from its colour fades with it, and
    // the shimmer, the one effect the bars can hold, stays bright.
    const AccountRow::Bars bars = row_.bars();
    const auto paint = [&](UsageBar* view, const AccountRow::Bar& bar) {
        const std::optional<QColor> track = colour(bar.track, provider, scheme);
        // The one opacity fades both the bar's colour and its track. With no track role, nullopt
        // is passed and the bar falls back on its own derived track.
        view->setColors(Theme::withOpacity(colour(bar.color, provider, scheme), bars.opacity),
                        track ? std::optional(Theme::withOpacity(*track, bars.opacity)) : std::nullopt);
    };
    paint(upperBar_, bars.upper);
    paint(lowerBar_, bars.lower);
    if (figure_ != nullptr) {
        // The local variant must outlive the reference taken into it. std::get can't fail here as
        // long as figure_ is non-null only while the row's value is a figure, which setRow
        // maintains.
        const AccountRow::Value shown = row_.value();
        const auto& value = std::get<AccountRow::Figure>(shown);
        figure_->setColors(colour(value.figure, provider, scheme), colour(value.percentSign, provider, scheme));
    }
}

bool CompactRow::event(QEvent* event) {
    if (environment::schemeMayHaveChanged(event))
        restyle();
    return QWidget::event(event);
}

void CompactRow::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void CompactRow::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void CompactRow::setHovering(bool hovering) {
    // Repeated enter or leave events cause no repaint. The chevron is a widget of its own, so it
    // is updated explicitly along with the row.
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
    chevron_->update();
}

void CompactRow::resizeEvent(QResizeEvent* event) {
    // The layout doesn't know the avatar, so it is centred by hand: in a row 46 high it lands at y
    // = (46 - 30) / 2 = 8.
    avatar_->move(padding, (height() - avatarSize) / 2);
    QWidget::resizeEvent(event);
}

void CompactRow::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    const bool dark = scheme == ColorScheme::dark;
    QColor ground;
    // The fill is chosen from the row's values together with the real or previewed hover. A clear
    // fill returns before a painter is opened, leaving whatever lies behind the row visible.
    switch (row_.rowFill(hovering_ || previewHover_)) {
        case AccountRow::Fill::clear: return;
        case AccountRow::Fill::nearLimit: ground = Theme::withOpacity(Theme::critical(scheme), dark ? 0.12 : 0.07); break;
        case AccountRow::Fill::hover:
            ground = Theme::hoverGround(scheme);
            break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

}  // namespace zumbrel
