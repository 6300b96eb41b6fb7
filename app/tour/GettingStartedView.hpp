#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <memory>

#include "app/kit/Motion.hpp"
#include "app/model/GettingStartedViewModel.hpp"

namespace zumbrel {

class TourButton;
class TourScreenView;

// The tour's position: eight capsules, the current one long and violet, those before it in the
// done colour, those after it in the ahead colour. One accessible element.
class StepDots final : public QWidget {
public:
    explicit StepDots(int current, QWidget* parent = nullptr);
    void setCurrent(int current);
    int current() const { return current_; }
    // Where capsule `index` is drawn.
    static QRectF capsule(int index, int current);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int current_;
};

// The whole tour window's content, 640 × 520: the current screen in a clipped area that slides
// or fades between screens, a hairline, and the footer with the dots and the two buttons. Keeps
// the alerts row fresh while the notification screen shows.
class GettingStartedView final : public QWidget {
public:
    static constexpr int width = 640;
    static constexpr int height = 520;

    explicit GettingStartedView(GettingStartedViewModel& model, QWidget* parent = nullptr);
    ~GettingStartedView() override;

    GettingStartedViewModel& model() const { return model_; }
    void setReducedMotion(bool reduced) { reducedMotion_ = reduced; }

    TourScreenView* screenView() const { return screen_; }
    StepDots* dots() const { return dots_; }
    TourButton* secondaryButton() const { return secondary_; }
    TourButton* primaryButton() const { return primary_; }

    // The last change of screen: where the new screen came in from and where the old one went, in
    // pixels along x (0 for a cross-fade), and whether it faded.
    struct Transition {
        qreal newFrom = 0;
        qreal oldTo = 0;
        bool slides = false;
    };
    const std::optional<Transition>& lastTransition() const { return transition_; }
    bool transitionRunning() const { return animation_.isRunning(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Overlay;
    void showScreen();
    void followInstall();
    void updateFooter();
    void refreshAlertsIfShown();

    GettingStartedViewModel& model_;
    bool reducedMotion_ = false;
    QWidget* content_;
    TourScreenView* screen_ = nullptr;
    Overlay* overlay_;
    StepDots* dots_;
    TourButton* secondary_;
    TourButton* primary_;
    std::optional<Transition> transition_;
    motion::ClockedAnimation animation_;
};

}  // namespace zumbrel
