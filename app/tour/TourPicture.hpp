#pragma once

#include <QtWidgets/QWidget>

#include "app/model/GettingStartedViewModel.hpp"

namespace zumbrel {

// The drawn example of one tour screen, in the colour scheme of its environment: one accessible
// image with the screen's label. It takes the width it is given and is as tall as its picture.
class TourPicture final : public QWidget {
public:
    explicit TourPicture(GettingStartedViewModel::Screen screen, QWidget* parent = nullptr);

    GettingStartedViewModel::Screen screen() const { return screen_; }
    // The sentence a screen reader reads for the screen's picture.
    static QString label(GettingStartedViewModel::Screen screen);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    GettingStartedViewModel::Screen screen_;
};

}  // namespace zumbrel
