#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

#include "app/kit/Motion.hpp"

class QWidget;

namespace zumbrel {

// A fraction that a view draws, grown in from zero when the view appears while the panel has
// fresh data to reveal (`revealBars` of its motion policy), and animated whenever it changes.
//
// It follows the view it is made for: on each appearance it reveals once, with the reveal
// animation, `revealDelay` seconds later (at once under reduced motion, where the view fades in at
// its final size instead of growing); when the view is hidden it goes back to unrevealed, and a
// reveal still waiting for its delay is cancelled. Without `revealBars` the value is shown at once.
//
// `content` is told the fraction to draw and the view's opacity at once and every time they
// change, except that going back to unrevealed when the view is hidden is told only when it is
// shown again; it repaints the view. The object belongs to the view.
class RevealedFraction final : public QObject {
public:
    using Content = std::function<void(double fraction, double opacity)>;

    RevealedFraction(QWidget* view, double value, Content content);

    double value() const { return value_; }
    // A new value, animated from what is drawn now.
    void setValue(double value);

    // Whether the reveal has happened since the view appeared.
    bool revealed() const { return revealed_; }

    // What is drawn now.
    double fraction() const { return fraction_; }
    double opacity() const { return opacity_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appear();
    void disappear();
    // What the content shows when nothing is moving: nothing or `value`, in full or not at all.
    double targetFraction() const;
    double targetOpacity() const;
    void show(double fraction, double opacity);
    void animate(double delay);

    QPointer<QWidget> view_;
    double value_;
    Content content_;
    bool revealed_ = false;
    double fraction_ = 0;
    double opacity_ = 1;
    // Whether the content has yet to be told `fraction_` and `opacity_`.
    bool untold_ = false;
    motion::ClockedAnimation animation_;
};

}  // namespace zumbrel
