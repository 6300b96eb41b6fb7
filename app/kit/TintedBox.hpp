#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

// A rounded box behind its children: filled with one tone and, when given, outlined inside its
// edge by a line of another. The colours follow the colour scheme of its environment.
class TintedBox final : public QWidget {
public:
    using Tone = std::function<QColor(ColorScheme)>;

    TintedBox(Tone fill, qreal radius, Tone edge = {}, qreal edgeWidth = 0, QWidget* parent = nullptr);

    QColor fill(ColorScheme scheme) const { return fill_(scheme); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone fill_;
    qreal radius_;
    Tone edge_;
    qreal edgeWidth_;
};

}  // namespace zumbrel
