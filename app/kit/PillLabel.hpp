#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

// The label of a capsule button: the title in the text tone on a capsule of the fill tone, padded
// by `horizontal` and `vertical` pixels. Drawn faded while disabled (with its button). It lets the
// mouse through, so the whole capsule is the button's to press.
class PillLabel : public QWidget {
public:
    using Tone = std::function<QColor(ColorScheme)>;

    PillLabel(const QString& title, const QFont& font, Tone fill, Tone text, int horizontal, int vertical,
              QWidget* parent = nullptr);

    QString title() const { return title_; }
    // The colours drawn in a scheme.
    QColor fill(ColorScheme scheme) const { return fill_(scheme); }
    QColor text(ColorScheme scheme) const { return text_(scheme); }

    // How opaque it is drawn while disabled; 0.4 unless set.
    void setDisabledOpacity(qreal opacity) { disabledOpacity_ = opacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    Tone fill_;
    Tone text_;
    int horizontal_;
    int vertical_;
    qreal disabledOpacity_ = 0.4;
};

}  // namespace zumbrel
