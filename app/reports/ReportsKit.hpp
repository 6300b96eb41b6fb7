#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>

#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

class PlainButton;
class ToneLabel;

// The small pieces the report window and the usage views are built from.
namespace reportsKit {

QColor secondaryTone(ColorScheme scheme);
// A label that wraps.
ToneLabel* wrapping(const QString& text, const QFont& font, std::function<QColor(ColorScheme)> tone);
// A button that is its text, in `tone`.
PlainButton* textButton(const QString& title, int pixels, std::function<QColor(ColorScheme)> tone);

// A rounded ground behind its content: `fill` of the scheme, and a 1-point border inside the edge
// when one is given.
class RoundedGround final : public QWidget {
public:
    RoundedGround(qreal radius, std::function<QColor(ColorScheme)> fill, std::function<QColor(ColorScheme)> border = {},
                  QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    std::function<QColor(ColorScheme)> fill_;
    std::function<QColor(ColorScheme)> border_;
};

// A selectable monospaced text at `pixels`, inset by `inset`, at the top of a vertical scroll view
// (its bar always shown) that fills `ground`.
ToneLabel* scrolledText(QWidget* ground, qreal pixels, const QMargins& inset);

}  // namespace reportsKit
}  // namespace zumbrel
