/*
 * Draws the tour window: a content area holding one live screen widget, above a footer with step
 * dots and two buttons. Button clicks go to the model, and its screenChanged signal comes back to
 * showScreen, which builds the new screen and animates from a picture of the old one to a picture
 * of the new. While the pictures move the live screen is hidden; the animation's callback brings
 * it back. Footer texts and enabled state are read afresh from the model on each screen or install
 * change, so the view decides none of them.
 */
#include "app/tour/GettingStartedView.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>


#include "app/kit/Environment.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "app/tour/TourAccessibility.hpp"
#include "app/tour/TourParts.hpp"
#include "app/tour/TourScreen.hpp"

namespace zumbrel {

namespace {

using Screen = GettingStartedViewModel::Screen;

constexpr int padding = 48;
constexpr int footerHeight = 16 + 30 + 16;
// Sets both the number of dots and the total read out by accessibility. The Screen values are cast
// straight to dot indices, so they must run from 0 in the order of the dots.
constexpr int screens = static_cast<int>(GettingStartedViewModel::allScreens.size());

motion::Curve screenCurve(bool reduced) { return reduced ? motion::easeInOut() : motion::quickSpring(); }

TourButton::Look secondaryLook(ColorScheme scheme) {
    TourButton::Look look;
    look.font = picture::font(13);
    look.text = TourPalette(scheme).body;
    look.padding = QMarginsF(14, 7, 14, 7);
    return look;
}

TourButton::Look primaryLook(ColorScheme scheme) {
    TourButton::Look look;
    look.font = picture::font(13, QFont::DemiBold);
    look.text = Theme::onFill(scheme);
    look.fill = Theme::violet(scheme);
    look.shadow = Theme::withOpacity(Theme::violet(scheme), 0.35);
    look.padding = QMarginsF(16, 7, 16, 9);
    return look;
}

}  // namespace

// ---- Dots -----------------------------------------------------------------------------------------

StepDots::StepDots(int current, QWidget* parent) : QWidget(parent), current_(current) {
    setAccessibleRole(this, QAccessible::StaticText);
    setCurrent(current);
    setFixedSize(sizeHint());
}

void StepDots::setCurrent(int current) {
    current_ = current;
    setAccessibleName(QStringLiteral("Screen %1 of %2").arg(current + 1).arg(screens));
    update();
}

// Sums the widths of the dots before `index`, with a gap of 6 after each; the current dot is 18
// wide, the others 6. With current 0, dot 2 starts at 24 + 12 = 36.
QRectF StepDots::capsule(int index, int current) {
    qreal x = 0;
    for (int i = 0; i < index; ++i) x += (i == current ? 18 : 6) + 6;
    return QRectF(x, 0, index == current ? 18 : 6, 6);
}

// Just one dot is ever wide, so the total is the same whichever is current: measuring with 0 is
// enough and the fixed size holds for the widget's life.
QSize StepDots::sizeHint() const { return {static_cast<int>(capsule(screens - 1, 0).right()), 6}; }

void StepDots::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    const TourPalette palette(scheme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < screens; ++i) {
        painter.setBrush(i == current_ ? Theme::violet(scheme) : i < current_ ? palette.dotDone : palette.dotAhead);
        painter.drawPath(Capsule(capsule(i, current_)));
    }
}

// ---- The sliding picture of two screens ------------------------------------------------------------

class GettingStartedView::Overlay final : public QWidget {
public:
    using QWidget::QWidget;
    // Both pictures cover the whole content area, so an offset of one width puts a picture just
    // outside it.
    QPixmap before, after;
    Transition transition;
    qreal progress = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const qreal p = progress;
        // Opacity is clamped because a curve may run outside 0 to 1; the positions are not, so an
        // overshoot still shows as movement. Sliding forward at p = 0.25, the old picture is a
        // quarter width to the left at 75% opacity and the new one three quarters to the right at
        // 25%.
        painter.setOpacity(std::clamp<qreal>(1 - p, 0, 1));
        painter.drawPixmap(QPointF(transition.oldTo * p, 0), before);
        painter.setOpacity(std::clamp<qreal>(p, 0, 1));
        painter.drawPixmap(QPointF(transition.newFrom * (1 - p), 0), after);
    }
};

// ---- View ---------------------------------------------------------------------------------------

GettingStartedView::GettingStartedView(GettingStartedViewModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      content_(new QWidget(this)),
      overlay_(new Overlay(content_)),
      dots_(new StepDots(static_cast<int>(model.screen()), this)),
      secondary_(new TourButton(secondaryLook, this)),
      primary_(new TourButton(primaryLook, this)),
      animation_([this](const QVariant& value) {
          overlay_->progress = value.toReal();
          overlay_->update();
          // The first value to reach 1 swaps the pictures for the live screen, which showScreen
          // left hidden.
          if (value.toReal() >= 1) {
              overlay_->hide();
              if (screen_) screen_->show();
          }
      }) {
    setFixedSize(width, height);
    // Stops one pixel short of the footer; paintEvent draws the rule in that gap.
    content_->setGeometry(0, 0, width, height - footerHeight - 1);
    overlay_->setGeometry(content_->rect());
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->hide();

    auto* footer = new QWidget(this);
    footer->setGeometry(0, height - footerHeight, width, footerHeight);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(padding, 16, 20, 16);
    row->setSpacing(8);
    dots_->setParent(footer);
    secondary_->setParent(footer);
    primary_->setParent(footer);
    row->addWidget(dots_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(secondary_);
    row->addWidget(primary_);

    connect(secondary_, &QAbstractButton::clicked, this, [this] { model_.secondary(); });
    connect(primary_, &QAbstractButton::clicked, this, [this] { model_.primary(); });
    connect(&model_, &GettingStartedViewModel::screenChanged, this, &GettingStartedView::showScreen);
    connect(&model_.install(), &TourInstallModel::stateChanged, this, &GettingStartedView::followInstall);
    connect(&model_.alerts(), &TourAlertsModel::serviceChanged, this, &GettingStartedView::refreshAlertsIfShown);
    // Coming back to the app asks the alerts model again, as its state may have changed while
    // another app was in front.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refreshAlertsIfShown();
    });

    screen_ = new TourScreenView(model_.screen(), model_.install().state(), &model_.alerts(), content_);
    screen_->setGeometry(padding, padding, width - 2 * padding, content_->height() - padding);
    updateFooter();
    refreshAlertsIfShown();
}

// Stopped before the members go, since the callback uses the overlay and the screen.
GettingStartedView::~GettingStartedView() { animation_.stop(); }

void GettingStartedView::refreshAlertsIfShown() {
    if (model_.screen() == Screen::keepGoing) model_.alerts().refresh();
}

void GettingStartedView::showScreen() {
    animation_.stop();
    const QRect area(padding, padding, width - 2 * padding, content_->height() - padding);
    // The old screen as it looks now, the whole content area, paddings included.
    QPixmap before = content_->grab();
    // The footer stays live during a slide, so a second change can arrive midway. The new slide
    // then starts from the half-finished picture instead of jumping.
    if (overlay_->isVisible()) before = overlay_->grab();
    // Hidden before the next grab, or the old pictures would be painted into `after`.
    overlay_->hide();
    delete screen_;
    screen_ = new TourScreenView(model_.screen(), model_.install().state(), &model_.alerts(), content_);
    screen_->setGeometry(area);
    // A child added to a visible parent starts hidden, and a grab leaves hidden children out, so
    // it is shown just for the picture.
    screen_->show();
    const QPixmap after = content_->grab();

    const bool forward = model_.forward();
    Transition transition;
    transition.slides = !reducedMotion_;
    if (transition.slides) {
        // Forward, the new screen enters from the right as the old leaves to the left; backward is
        // the mirror image. With reduced motion the offsets keep their defaults.
        transition.newFrom = forward ? width : -width;
        transition.oldTo = forward ? -width : width;
    }
    transition_ = transition;
    overlay_->before = before;
    overlay_->after = after;
    overlay_->transition = transition;
    overlay_->progress = 0;
    screen_->hide();
    overlay_->show();
    // The new screen was created after the overlay and so is stacked above it.
    overlay_->raise();
    animation_.start(0.0, 1.0, screenCurve(reducedMotion_));

    updateFooter();
    refreshAlertsIfShown();
}

void GettingStartedView::followInstall() {
    // During a slide this reaches the hidden live screen; the picture taken earlier stays as it
    // was until the slide ends.
    if (screen_) screen_->setInstall(model_.install().state());
    updateFooter();
}

void GettingStartedView::updateFooter() {
    dots_->setCurrent(static_cast<int>(model_.screen()));
    secondary_->setText(model_.secondaryTitle());
    // A new title changes the button's preferred width, so the row has to be laid out again.
    secondary_->updateGeometry();
    primary_->setText(model_.primaryTitle());
    primary_->setArrow(model_.primaryHasArrow());
    const bool enabled = model_.primaryEnabled();
    primary_->setEnabled(enabled);
    primary_->setLabelOpacity(enabled ? 1 : 0.45);
    primary_->updateGeometry();
}

void GettingStartedView::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.fillRect(rect(), Theme::tourGround(scheme));
    painter.fillRect(QRectF(0, height - footerHeight - 1, width, 1), Theme::footerRule(scheme));
}

}  // namespace zumbrel
