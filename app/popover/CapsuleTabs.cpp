/*
 * The widget paints the track and the pill itself, and its two checkable child buttons paint their
 * titles over them. A click goes through setSelection, which updates selection_, checks the button
 * and moves the pill; only then is selected emitted, so a listener already reads the new choice.
 * pill_ is the shared state: a slide writes it on each tick, while layout, show and resize events
 * set it to the chosen button's geometry when no slide is running. The order of buttons_ must
 * match the order of the Tab enum, since a tab's value serves as the index.
 */
#include "app/popover/CapsuleTabs.hpp"

#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>

#include "app/kit/Environment.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

constexpr int inset = 3;
constexpr int spacing = 2;
constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 5;

// One tab: its title, padded, in the primary colour when chosen and the secondary otherwise. The
// pill behind the chosen one is the tabs' own drawing, so that it can slide between them.
class TabButton final : public QAbstractButton {
public:
    TabButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        // Checking one button unchecks its sibling under the same parent, so the two need no
        // button group, and a click on the chosen tab leaves it checked.
        setAutoExclusive(true);
        setFocusPolicy(Qt::TabFocus);
        setFont(Theme::font(12, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // A title 60 wide in a font 15 high gives 60 + 2 * 16 = 92 by 15 + 2 * 5 = 25.
        return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The focus ring is for keyboard users: focus given by a click or a window opening shows none.
    void focusInEvent(QFocusEvent* event) override {
        // The reason is kept because hasFocus() alone can't tell the painter how the focus came.
        keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setPen(isChecked() ? Theme::primary(scheme) : Theme::secondary(scheme));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus() && keyboardFocus_) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Theme::violet(scheme), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(Capsule(QRectF(rect()).adjusted(1, 1, -1, -1)));
        }
    }

private:
    bool keyboardFocus_ = false;
};

}  // namespace

CapsuleTabs::CapsuleTabs(Tab selection, QWidget* parent)
    : QWidget(parent), selection_(selection), slide_([this](const QVariant& value) {
          pill_ = value.toRectF();
          update();
      }) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(spacing);
    buttons_ = {new TabButton(QStringLiteral("Accounts"), this), new TabButton(QStringLiteral("Projects"), this)};
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        const Tab tab = index == 0 ? Tab::accounts : Tab::projects;
        row->addWidget(buttons_[index]);
        connect(buttons_[index], &QAbstractButton::clicked, this, [this, tab] {
            if (tab == selection_) return;
            setSelection(tab);
            emit selected(tab);
        });
    }
    buttons_[static_cast<std::size_t>(selection_)]->setChecked(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleTabs::setSelection(Tab tab) {
    const bool changed = tab != selection_;
    selection_ = tab;
    buttons_[static_cast<std::size_t>(tab)]->setChecked(true);
    if (!changed) return;
    // The slide starts from where the pill is drawn now, so a change made in mid-slide turns back
    // without a jump. pillTarget() reads selection_, which therefore has to be set first. A widget
    // that is hidden or not laid out yet has nothing to slide from and takes the end position at
    // once.
    if (isVisible() && !pill_.isEmpty())
        slide_.start(pill_, pillTarget(), motion::reveal(environment::panelMotion(this).reduced));
    else {
        slide_.stop();
        pill_ = pillTarget();
    }
    update();
}

QSize CapsuleTabs::sizeHint() const { return layout()->sizeHint(); }

QRectF CapsuleTabs::pillTarget() const {
    return QRectF(buttons_[static_cast<std::size_t>(selection_)]->geometry());
}

void CapsuleTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A running slide owns pill_; writing the target here would make the pill jump ahead until the
    // next tick.
    if (!slide_.isRunning()) pill_ = pillTarget();
}

bool CapsuleTabs::event(QEvent* event) {
    // The buttons are placed by the layout after the first resize: follow them while at rest.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        const bool handled = QWidget::event(event);
        if (!slide_.isRunning()) pill_ = pillTarget();
        return handled;
    }
    return QWidget::event(event);
}

void CapsuleTabs::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::tabsTrack(scheme));
    painter.drawPath(Capsule(QRectF(rect())));
    // Before the buttons are placed the pill is empty, and only the track is drawn.
    if (pill_.isEmpty()) return;
    // A soft shadow a pixel below the pill, as a faint copy of its shape.
    painter.setBrush(Theme::shadow(0.12));
    painter.drawPath(Capsule(pill_.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5)));
    painter.setBrush(Theme::selectedPill(scheme));
    painter.drawPath(Capsule(pill_));
}

}  // namespace zumbrel
