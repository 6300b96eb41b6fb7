// What the menu bar shows: the label as the settings preview draws it, and the tray icon at its
// sizes, for each body at each tint, with and without the spark.

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "app/kit/Environment.hpp"
#include "app/kit/MenuBarDrawing.hpp"
#include "app/screens/Screens.hpp"

namespace zumbrel {
namespace {

using screens::captioned;
using screens::rows;
using Cells = std::vector<std::unique_ptr<QWidget>>;
using Tint = MenuBarContent::Tint;

// One form of the drawing, in the scheme of its environment: the label at its natural size, or
// the tray icon in a square of `side` pixels, from the picture for this screen's density.
class Drawing final : public QWidget {
public:
    Drawing(MenuBarContent content, int side) : content_(std::move(content)), side_(side) {
        if (side_ > 0) setFixedSize(side_, side_);
        else setFixedSize(MenuBarDrawing::label(content_, ColorScheme::light, 1).size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const ColorScheme scheme = environment::colorScheme(this);
        const qreal scale = devicePixelRatioF();
        const QImage image = side_ > 0 ? MenuBarDrawing::tray(content_, scheme, static_cast<int>(side_ * scale))
                                       : MenuBarDrawing::label(content_, scheme, scale);
        painter.drawImage(QRectF(QPointF(), QSizeF(size())), image);
    }

private:
    MenuBarContent content_;
    int side_;
};

const char* tintName(Tint tint) {
    switch (tint) {
    case Tint::normal: return "normal";
    case Tint::warning: return "warning";
    case Tint::critical: return "critical";
    }
    return "";
}

// A row per tint and spark: the label, then the tray icon at 16, 22, 32 and 48.
std::unique_ptr<QWidget> sheet(const MenuBarContent::Body& body, const std::string& accessibility) {
    std::vector<Cells> sheet;
    for (const Tint tint : {Tint::normal, Tint::warning, Tint::critical}) {
        for (const bool spark : {false, true}) {
            const MenuBarContent content{body, tint, spark, accessibility};
            Cells row;
            row.push_back(captioned(std::make_unique<Drawing>(content, 0),
                                    QStringLiteral("label, %1%2").arg(tintName(tint), spark ? ", spark" : "")));
            for (const int side : {16, 22, 32, 48})
                row.push_back(captioned(std::make_unique<Drawing>(content, side), QStringLiteral("tray %1").arg(side)));
            sheet.push_back(std::move(row));
        }
    }
    return rows(std::move(sheet));
}

const screens::Registration mark("menu-bar-mark", [](ColorScheme) {
    return sheet(MenuBarContent::Mark{}, "Zumbrel");
});

const screens::Registration text("menu-bar-text", [](ColorScheme) {
    return sheet(MenuBarContent::Text{"Claude\u00B7W 58% \u00B7 3h"}, "Use claude-work next: 58% left");
});

const screens::Registration meter("menu-bar-meter", [](ColorScheme) {
    return sheet(MenuBarContent::Meter{0.42, 58, Provider::claude}, "claude-work: 58% left");
});

}  // namespace
}  // namespace zumbrel
