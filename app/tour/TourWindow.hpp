#pragma once

#include <QtWidgets/QWidget>

#include "app/model/GettingStartedPresenter.hpp"

namespace zumbrel {

class GettingStartedView;

// The tour's own window: "Getting Started", 640 × 520, a close button only, moved by dragging
// its background, hidden (not destroyed) when closed. Return and Enter press the primary
// button, Escape closes, the arrow keys step back and forth.
class TourWindow final : public QWidget, public TourWindowPort {
public:
    explicit TourWindow(GettingStartedViewModel& model, QWidget* parent = nullptr);

    GettingStartedViewModel& model() const { return model_; }
    GettingStartedView* view() const { return view_; }

    bool isShown() const override;
    void bringForward() override;
    void present() override;
    void close() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    GettingStartedViewModel& model_;
    GettingStartedView* view_;
};

}  // namespace zumbrel
