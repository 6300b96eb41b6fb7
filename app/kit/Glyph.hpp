#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <functional>

#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

// A small drawing in a colour of the scheme it is shown in. It lets the mouse through.
class Glyph final : public QWidget {
public:
    using Draw = std::function<void(QPainter&, const QRectF&, const QColor&)>;
    using Tone = std::function<QColor(ColorScheme)>;

    Glyph(QSize size, Draw draw, Tone tone, QWidget* parent = nullptr);

    // One of the compiled-in template marks (":/zumbrel/….svg"), `side` pixels square.
    static Glyph* mark(const QString& resource, int side, Tone tone, QWidget* parent = nullptr);
    // A filled round dot, `side` pixels across.
    static Glyph* dot(int side, Tone tone, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Draw draw_;
    Tone tone_;
};

}  // namespace zumbrel
