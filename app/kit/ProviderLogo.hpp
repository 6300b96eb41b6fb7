#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "core/model/Provider.hpp"

class QPainter;

namespace zumbrel {

// Draws a tool's logo in one colour in the square `square`: Claude's speech bubble and Codex's
// brackets are compiled-in template images, Antigravity's arch is drawn.
void paintProviderLogo(QPainter& painter, Provider provider, const QRectF& square, const QColor& colour);

// A tool's logo in a `size` × `size` square, in `colour`.
class ProviderLogo final : public QWidget {
public:
    ProviderLogo(Provider provider, qreal size, QColor colour, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Provider provider_;
    qreal size_;
    QColor colour_;
};

}  // namespace zumbrel
