#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QImage>

#include <memory>

#include "app/kit/DashedAddLabel.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/Theme.hpp"
#include "app/support/Rendering.hpp"

namespace zumbrel {
namespace {

// The pointer entering and leaving the button that holds the label tints the label's ground,
// and clicking anywhere on it presses the button.
TEST(DashedAddLabel, FollowsThePointerOverItsButton) {
    auto* label = new DashedAddLabel(QStringLiteral("Add Folder"));
    PlainButton button(label);
    button.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button.resize(300, label->sizeHint().height());
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });

    // A point inside the outline, clear of the plus and the title.
    const auto ground = [&] {
        const QImage image = testing::renderedIn(button, ColorScheme::light, 1);
        return image.pixelColor(20, image.height() / 2);
    };
    EXPECT_FALSE(label->hovering());
    EXPECT_EQ(ground().alpha(), 0);

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(label->hovering());
    EXPECT_GT(ground().alpha(), 0);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(label->hovering());
    EXPECT_EQ(ground().alpha(), 0);

    button.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace zumbrel
