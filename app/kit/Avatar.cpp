#include "app/kit/Avatar.hpp"

#include <QtGui/QPainter>

#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/ProviderLogo.hpp"
#include "app/kit/Spinning.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

constexpr qreal badgeSide = 15;
constexpr qreal badgeOffset = 3;
// The ring around the badge: a line of width 4 along its edge, half of it outside.
constexpr qreal ringWidth = 4;
constexpr qreal badgeViewSide = badgeSide + ringWidth;

// The corner badge, with the ring that parts it from the disc; sized to hold the ring, the badge
// centred in it.
class BadgeView final : public QWidget {
public:
    BadgeView(Avatar::Badge badge, Provider provider, QWidget* parent)
        : QWidget(parent), badge_(badge), provider_(provider) {
        const int side = static_cast<int>(std::ceil(badgeViewSide));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        const QPointF centre(width() / 2.0, height() / 2.0);
        const qreal radius = badgeSide / 2;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);

        painter.setPen(QPen(Theme::badgeRing(scheme), ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, radius, radius);

        painter.setPen(Qt::NoPen);
        if (badge_ == Avatar::Badge::nearLimit) {
            painter.setBrush(Theme::critical(scheme));
            painter.drawEllipse(centre, radius, radius);
            painter.setPen(Theme::onFill(scheme));
            painter.setFont(Theme::font(10, QFont::ExtraBold));
            painter.drawText(QRectF(centre.x() - radius, centre.y() - radius, badgeSide, badgeSide), Qt::AlignCenter,
                             QStringLiteral("!"));
            return;
        }
        painter.setBrush(Theme::raisedGround(scheme));
        painter.drawEllipse(centre, radius, radius);
        // The track, and over it its first quarter, from three o'clock clockwise.
        const qreal ring = 8.4;
        const QRectF square(centre.x() - ring / 2, centre.y() - ring / 2, ring, ring);
        QColor track = Theme::provider(provider_, scheme);
        track.setAlphaF(0.22f);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(track, 1.8, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(square);
        painter.setPen(QPen(Theme::provider(provider_, scheme), 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(square, 0, -90 * 16);
    }

private:
    Avatar::Badge badge_;
    Provider provider_;
};

}  // namespace

Avatar::Avatar(Provider provider, qreal size, bool dimmed, std::optional<Badge> badge, QWidget* parent)
    : QWidget(parent), provider_(provider), size_(size), dimmed_(dimmed) {
    setFixedSize(sizeHint());
    const std::string_view name = provider::displayName(provider);
    setAccessibleName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    setBadge(badge);
}

void Avatar::setDimmed(bool dimmed) {
    if (dimmed == dimmed_) return;
    dimmed_ = dimmed;
    update();
}

void Avatar::setBadge(std::optional<Badge> badge) {
    if (badge == badge_ && (badgeView_ != nullptr) == badge.has_value()) return;
    badge_ = badge;
    delete badgeView_;
    badgeView_ = nullptr;
    if (!badge) return;
    badgeView_ = new BadgeView(*badge, provider_, this);
    // The badge's 15-point square sits on the disc's bottom-right corner, moved 3 right and 3 down.
    const qreal centre = size_ - badgeSide / 2 + badgeOffset;
    const int corner = static_cast<int>(std::lround(centre - badgeViewSide / 2));
    badgeView_->move(corner, corner);
    // The refreshing badge turns. Its ground, ring and track are round about its centre, so
    // turning the whole badge turns just its arc.
    if (*badge == Badge::refreshing) new Spinning(badgeView_, Spinning::refreshPeriod);
    badgeView_->show();
}

qreal Avatar::logoSize(Provider provider, qreal size) {
    switch (provider) {
    case Provider::claude: return size >= 32 ? 20 : 0.6 * size;
    case Provider::codex: return size * 17 / 30;
    case Provider::antigravity: return size * 14 / 30;
    }
    return size;
}

QSize Avatar::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_)) + overhang;
    return {side, side};
}

void Avatar::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dimmed_ ? Theme::dimmedProvider(scheme) : Theme::provider(provider_, scheme));
    painter.drawEllipse(QRectF(0, 0, size_, size_));
    const qreal logo = logoSize(provider_, size_);
    paintProviderLogo(painter, provider_, QRectF((size_ - logo) / 2, (size_ - logo) / 2, logo, logo), Theme::onFill(scheme));
}

}  // namespace zumbrel
