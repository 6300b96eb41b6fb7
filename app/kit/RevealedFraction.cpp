/*
 * Keeps the pair of numbers drawn now, fraction and opacity, and moves it towards a target worked
 * out from the value, the motion policy and `revealed_`. An event filter on the view drives this:
 * showing it starts the reveal, hiding it resets the state. Every step, animated or not, passes
 * through `show`, which stores the pair and tells the content only when there is something new.
 */
#include "app/kit/RevealedFraction.hpp"

#include <QtCore/QEvent>
#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

#include "app/kit/Environment.hpp"

namespace zumbrel {

RevealedFraction::RevealedFraction(QWidget* view, double value, Content content)
    : QObject(view), view_(view), value_(value), content_(std::move(content)),
      animation_([this](const QVariant& drawn) {
          // One animation carries both numbers as a point, x the fraction and y the opacity, so
          // they can't drift apart.
          const QPointF point = drawn.toPointF();
          show(point.x(), point.y());
      }) {
    fraction_ = targetFraction();
    opacity_ = targetOpacity();
    if (content_) content_(fraction_, opacity_);
    if (view == nullptr) return;
    view->installEventFilter(this);
    // A view already on screen gets no show event to start the reveal, so it starts here.
    if (view->isVisible()) appear();
}

void RevealedFraction::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    if (!view_.isNull() && view_->isVisible())
        animate(0);
    else
        show(targetFraction(), targetOpacity());
}

double RevealedFraction::targetFraction() const {
    const PanelMotion motion = environment::panelMotion(view_);
    const bool hidden = motion.revealBars && !revealed_;
    return hidden && !motion.reduced ? 0 : value_;
}

double RevealedFraction::targetOpacity() const {
    const PanelMotion motion = environment::panelMotion(view_);
    const bool hidden = motion.revealBars && !revealed_;
    return hidden && motion.reduced ? 0 : 1;
}

void RevealedFraction::appear() {
    if (revealed_) return;
    const PanelMotion motion = environment::panelMotion(view_);
    // Whatever was drawn before, the reveal starts from the unrevealed picture of the motion now.
    animation_.stop();
    // Drawn while `revealed_` is still false, so the targets are the starting picture. Setting the
    // flag turns the same two methods into the end of the animation; set any earlier, start and
    // end would be equal and nothing would move.
    show(targetFraction(), targetOpacity());
    revealed_ = true;
    if (motion.revealBars)
        animate(motion.reduced ? 0 : environment::revealDelay(view_));
    else
        show(targetFraction(), targetOpacity());
}

// Back to unrevealed without telling the content: a hidden view needs no drawing, and the view
// may be on its way out (a window being destroyed hides first). It is told on the next appearance.
void RevealedFraction::disappear() {
    animation_.stop();
    revealed_ = false;
    fraction_ = targetFraction();
    opacity_ = targetOpacity();
    untold_ = true;
}

void RevealedFraction::show(double fraction, double opacity) {
    // After a hide the stored pair may already equal the one asked for while the content still
    // holds an older one: drawn at 0.6, reset to 0, then shown at 0. `untold_` lets that call
    // through.
    if (fraction == fraction_ && opacity == opacity_ && !untold_) return;
    untold_ = false;
    fraction_ = fraction;
    opacity_ = opacity;
    if (content_) content_(fraction, opacity);
}

void RevealedFraction::animate(double delay) {
    const bool reduced = environment::panelMotion(view_).reduced;
    animation_.start(QPointF(fraction_, opacity_), QPointF(targetFraction(), targetOpacity()), motion::reveal(reduced),
                     delay);
}

bool RevealedFraction::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Show)
            appear();
        else if (event->type() == QEvent::Hide)
            disappear();
        else if (event->type() == environment::changed() && !animation_.isRunning())
            show(targetFraction(), targetOpacity());
    }
    // The events are only observed; the view must still handle them itself.
    return false;
}

}  // namespace zumbrel
