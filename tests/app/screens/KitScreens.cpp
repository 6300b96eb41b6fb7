// The interface kit's theme, marks and avatars.

#include <QtGui/QPainter>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include "app/kit/Avatar.hpp"
#include "app/kit/DashedAddLabel.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PinGlyph.hpp"
#include "app/kit/ProviderLogo.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "app/platform/TemplateImage.hpp"
#include "app/screens/Screens.hpp"

namespace zumbrel {
namespace {

using screens::captioned;
using screens::rows;
using Cells = std::vector<std::unique_ptr<QWidget>>;

// The length is passed along because a string_view need not end in a null character.
QString nameOf(Provider provider) {
    const std::string_view name = provider::displayName(provider);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// A colour of the theme, as its scheme gives it, on a rounded square.
class Swatch final : public QWidget {
public:
    // Holds a function instead of a colour, so the choice between light and dark waits until the
    // swatch is painted.
    explicit Swatch(std::function<QColor(ColorScheme)> colour) : colour_(std::move(colour)) { setFixedSize(44, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The default pen would draw a thin outline round the swatch and muddy its edge.
        painter.setPen(Qt::NoPen);
        // The scheme comes from the widget's surroundings at each paint, so the same swatch is
        // right in either scheme.
        painter.setBrush(colour_(environment::colorScheme(this)));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    std::function<QColor(ColorScheme)> colour_;
};

// A shape filled in the primary colour, in a rectangle of the given size, outlined faintly so
// where the shape sits in its rectangle shows.
class ShapeView final : public QWidget {
public:
    // The shape is kept as a function from rectangle to path and called at each paint, so one
    // class serves every outline in the sheet.
    ShapeView(std::function<QPainterPath(const QRectF&)> shape, QSize size) : shape_(std::move(shape)) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::divider(scheme), 1));
        // A pen one unit wide straddles its path, so the rectangle is drawn in by half a unit. At
        // 24 by 24 it runs from 0.5 to 23.5 and the line fills the outermost pixels; without this,
        // half of it would be clipped.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::primary(scheme));
        // The shape gets the full rectangle, not the inset one, and is painted last, so it covers
        // the outline where the two meet.
        painter.drawPath(shape_(QRectF(rect())));
    }

private:
    std::function<QPainterPath(const QRectF&)> shape_;
};

// One of the compiled-in template marks, in a colour.
class Mark final : public QWidget {
public:
    // Unlike a swatch, a mark takes a finished colour, so the caller must pick it for the scheme
    // the sheet is drawn in.
    Mark(QString resource, QColor colour, int size) : resource_(std::move(resource)), colour_(colour) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The size is in logical units and the pixel ratio goes along with it, so the mark can be
        // rendered at the screen's density; the target rectangle then fits it to the widget.
        painter.drawImage(QRectF(rect()), templateImage(resource_, QSizeF(size()), colour_, devicePixelRatioF()));
    }

private:
    QString resource_;
    QColor colour_;
};

// Takes any function from scheme to colour, so the plain function pointers in the sheet below
// convert to it.
std::unique_ptr<QWidget> swatch(std::function<QColor(ColorScheme)> colour, const char* name) {
    return captioned(std::make_unique<Swatch>(std::move(colour)), QString::fromUtf8(name));
}

// The scheme argument goes unused, since each swatch looks up its own when painted.
const screens::Registration themeSwatches("theme-swatches", [](ColorScheme) {
    std::vector<Cells> sheet(3);
    using Named = std::pair<QColor (*)(ColorScheme), const char*>;
    // Only the first entry spells out Named: it gives the list its type, and the bare braces after
    // it are converted to match.
    for (const auto& [colour, name] :
         {Named{Theme::violet, "violet"}, {Theme::deepViolet, "deepViolet"}, {Theme::gold, "gold"},
          {Theme::warning, "warning"}, {Theme::critical, "critical"}, {Theme::criticalText, "criticalText"},
          {Theme::ok, "ok"}})
        sheet[0].push_back(swatch(colour, name));
    for (const auto& [colour, name] :
         {Named{Theme::primary, "primary"}, {Theme::secondary, "secondary"}, {Theme::tertiary, "tertiary"},
          {Theme::fill, "fill"}, {Theme::divider, "divider"}})
        sheet[1].push_back(swatch(colour, name));
    // One swatch per provider, so a provider added to allCases turns up here without an edit.
    for (const Provider provider : provider::allCases)
        sheet[2].push_back(captioned(std::make_unique<Swatch>([provider](ColorScheme scheme) {
                                         // Runs at paint time, long after the loop has ended, so
                                         // `provider` is captured by value; a reference would
                                         // dangle.
                                         return Theme::provider(provider, scheme);
                                     }),
                                     nameOf(provider)));
    return rows(std::move(sheet));
});

// Here the scheme argument is used: logos, pins and marks are given finished colours, while each
// ShapeView finds its own.
const screens::Registration marks("marks", [](ColorScheme scheme) {
    std::vector<Cells> sheet(4);
    // Size is the outer loop, so the row shows every provider at 16 and then every provider at 32.
    for (const int size : {16, 32})
        for (const Provider provider : provider::allCases)
            sheet[0].push_back(captioned(std::make_unique<ProviderLogo>(provider, size, Theme::primary(scheme)),
                                         QStringLiteral("%1 %2").arg(nameOf(provider)).arg(size)));
    sheet[1].push_back(captioned(std::make_unique<ShapeView>(Spark, QSize(24, 24)), QStringLiteral("Spark 24")));
    // The same shape in a rectangle twice as wide as it is high, to show how it sits when the
    // space isn't square.
    sheet[1].push_back(captioned(std::make_unique<ShapeView>(Spark, QSize(48, 24)), QStringLiteral("Spark 48 × 24")));
    sheet[1].push_back(captioned(std::make_unique<ShapeView>(AntigravityArch, QSize(45, 43)), QStringLiteral("arch")));
    sheet[1].push_back(
        captioned(std::make_unique<ShapeView>(AntigravityArch, QSize(80, 30)), QStringLiteral("arch stretched")));
    // Four pins in order: 15 filled, 15 outlined, 24 filled, 24 outlined.
    for (const int size : {15, 24})
        for (const bool filled : {true, false}) {
            auto pin = std::make_unique<PinGlyph>(filled, Theme::violet(scheme));
            // The size is set while `pin` still holds the glyph; after the move below the pointer
            // is empty.
            pin->setFixedSize(size, size);
            sheet[2].push_back(captioned(std::move(pin), QStringLiteral("pin %1 %2").arg(filled ? "filled" : "outlined").arg(size)));
        }
    // The two marks sit side by side at each size, so their weight can be compared at 15 and again
    // at 24.
    for (const int size : {15, 24}) {
        sheet[3].push_back(captioned(std::make_unique<Mark>(QStringLiteral(":/zumbrel/InfoCircle.svg"), Theme::violet(scheme), size),
                                     QStringLiteral("info %1").arg(size)));
        sheet[3].push_back(captioned(
            std::make_unique<Mark>(QStringLiteral(":/zumbrel/ExclamationCircle.svg"), Theme::warning(scheme), size),
            QStringLiteral("exclamation %1").arg(size)));
    }
    return rows(std::move(sheet));
});

const screens::Registration avatars("avatars", [](ColorScheme) {
    std::vector<Cells> sheet;
    // Each pair of size and provider gets a row of its own, with the same five states in the same
    // order, so a column can be read straight down.
    for (const int size : {30, 40})
        for (const Provider provider : provider::allCases) {
            Cells row;
            row.push_back(captioned(std::make_unique<Avatar>(provider, size), QStringLiteral("%1 %2").arg(nameOf(provider)).arg(size)));
            // The third argument dims the avatar and the fourth sets its badge; the last cell of
            // the row uses both, to show a badge on a dimmed avatar.
            row.push_back(captioned(std::make_unique<Avatar>(provider, size, true), QStringLiteral("dimmed")));
            row.push_back(captioned(std::make_unique<Avatar>(provider, size, false, Avatar::Badge::nearLimit),
                                    QStringLiteral("near limit")));
            row.push_back(captioned(std::make_unique<Avatar>(provider, size, false, Avatar::Badge::refreshing),
                                    QStringLiteral("refreshing")));
            row.push_back(captioned(std::make_unique<Avatar>(provider, size, true, Avatar::Badge::refreshing),
                                    QStringLiteral("dimmed, refreshing")));
            sheet.push_back(std::move(row));
        }
    return rows(std::move(sheet));
});

// The dashed "add" tiles, as they stand and with the pointer over them.
const screens::Registration dashedAdd("dashed-add", [](ColorScheme) {
    std::vector<Cells> sheet(2);
    // The flag picks the row as well as the state: false fills row 0, true fills row 1, with both
    // titles in each.
    for (const bool hovered : {false, true}) {
        for (const QString& title : {QStringLiteral("Add Folder"), QStringLiteral("Add Account")}) {
            auto button = std::make_unique<PlainButton>(new DashedAddLabel(title));
            button->setFixedWidth(300);
            if (hovered) {
                // No real pointer is involved, so the button is told that one has entered.
                // sendEvent delivers before it returns, which is why the event can live on the
                // stack; a posted one would have to be on the heap.
                QEvent enter(QEvent::Enter);
                QCoreApplication::sendEvent(button.get(), &enter);
            }
            sheet[hovered ? 1 : 0].push_back(captioned(std::move(button), hovered ? QStringLiteral("pointer over it")
                                                                                  : QStringLiteral("as it stands")));
        }
    }
    return rows(std::move(sheet));
});

}  // namespace
}  // namespace zumbrel
