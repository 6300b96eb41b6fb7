#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <functional>
#include <memory>

#include "app/editing/ProfileRow.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/Theme.hpp"
#include "app/support/ModelFixture.hpp"
#include "app/support/Rendering.hpp"

namespace zumbrel {
namespace {

// The colour of the most opaque pixel of `view` drawn in `scheme` on a clear ground: its ink.
QColor ink(QWidget& view, ColorScheme scheme) {
    const QImage image = testing::renderedIn(view, scheme, 2).convertToFormat(QImage::Format_ARGB32);
    QColor found(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > found.alpha()) found = pixel;
    return found;
}

bool near(QColor a, QColor b, int slack = 8) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

class PlainButtonTest : public testing::ModelFixture {};

// A text on a plain button is drawn in its own colour, not the button-text colour of the palette:
// "Why?" in deep violet and "···" in the secondary colour on a profile row that needs a login, and
// any text button of the kit, in both schemes.
TEST_F(PlainButtonTest, ATextOnAButtonKeepsItsColour) {
    auto app = model();
    Profile pending = Profile::make(Provider::claude, "work", "work", ProfileHome::makeDefault(), ProfileState::pending,
                                    false, start);
    ProfileRow row(pending, *app, {});
    row.resize(520, row.sizeHint().height());
    row.show();
    std::unique_ptr<PlainButton> link(textButton(QStringLiteral("Show What's Sent"), Theme::font(11), Theme::deepViolet));
    link->resize(link->sizeHint());

    struct Case {
        const char* name;
        QWidget* view;
        std::function<QColor(ColorScheme)> tone;
    };
    const Case cases[] = {
        {"Why?", row.whyButton(), Theme::deepViolet},
        {"···", row.menuButton(), Theme::secondary},
        {"a text button", link.get(), Theme::deepViolet},
    };
    for (const Case& c : cases) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            SCOPED_TRACE(std::string(c.name) + (scheme == ColorScheme::dark ? " dark" : " light"));
            ASSERT_NE(c.view, nullptr);
            const QColor drawn = ink(*c.view, scheme);
            EXPECT_TRUE(near(drawn, c.tone(scheme))) << drawn.name().toStdString() << " for "
                                                     << c.tone(scheme).name().toStdString();
        }
    }
}

// A button is as large as its face asks for, within the face's own bounds: a face fixed at 18
// points gives an 18-point button, whatever its content would ask for.
TEST(PlainButton, TakesTheSizeOfAFixedFace) {
    auto* face = new QWidget;
    face->setFixedSize(18, 18);
    PlainButton fixed(face);
    EXPECT_EQ(fixed.sizeHint(), QSize(18, 18));
    EXPECT_EQ(fixed.minimumSizeHint(), QSize(18, 18));

    std::unique_ptr<PlainButton> text(textButton(QStringLiteral("Report…"), Theme::font(11), Theme::violet));
    EXPECT_EQ(text->sizeHint(), text->label()->sizeHint());
    EXPECT_EQ(text->accessibleName(), QStringLiteral("Report…"));
}

}  // namespace
}  // namespace zumbrel
