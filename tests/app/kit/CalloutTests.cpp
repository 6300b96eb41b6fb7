/*
 * Checks the callout box and its pill-shaped button label by geometry, by palette and by sampling
 * rendered pixels. Helpers build a callout at a fixed width, lay it out without showing it and
 * draw it into an image at two device pixels per point, so coordinates in points are doubled
 * before sampling. The pill is also drawn over an opaque ground, with the expected colours blended
 * by hand, and pressed through mouse events inside a real button.
 */
#include <gtest/gtest.h>

#include "app/support/Rendering.hpp"
#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/Theme.hpp"

#include <QtGui/QImage>
#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <memory>

namespace zumbrel {
namespace {

constexpr int width = 320;
const QString longDetail = QStringLiteral(
    "The home folder can't be read by the app, so accounts, projects and sessions stay out of date until its "
    "permissions let the app in again. Open the folder's sharing settings and give yourself read access.");

// The action is created without a parent and becomes a descendant of the callout, which then
// destroys it. The height is taken from heightForWidth() because a wrapped detail needs more room
// than a short one.
std::unique_ptr<Callout> callout(const QString& detail, bool withAction) {
    QWidget* action = withAction ? new PlainButton(new CalloutButtonLabel(QStringLiteral("Update"), true)) : nullptr;
    auto view = std::make_unique<Callout>(Callout::Tone::info, QStringLiteral("Update available"), detail, action);
    view->resize(width, view->heightForWidth(width));
    return view;
}

// The widget holding the title and the detail.
QWidget* textColumn(const Callout& view) {
    // Relies on the title being the first QLabel found. The button's label is not a QLabel, so an
    // action does not disturb this.
    const auto labels = view.findChildren<QLabel*>();
    return labels.isEmpty() ? nullptr : labels.first()->parentWidget();
}

// Laid out as it would be on screen, without showing it.
void layOut(QWidget& view) {
    // Polishing comes before the layout runs, so the sizes are computed with the final fonts.
    view.ensurePolished();
    view.layout()->activate();
}

// Drawn on transparent at `scale` device pixels per pixel; sampled in device pixels.
QImage grabbed(QWidget& view, ColorScheme scheme, qreal scale = 2) {
    return testing::renderedIn(view, scheme, scale);
}

// Compares red, green and blue only and ignores opacity, so a translucent pixel can be matched
// with its tint while the callers check alpha separately.
bool nearColour(QColor a, QColor b, int slack = 6) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

TEST(Callout, TextReachesThePaddingWithoutAnActionAndStopsBeforeOne) {
    for (const bool withAction : {false, true}) {
        SCOPED_TRACE(withAction ? "with action" : "without action");
        auto view = callout(QStringLiteral("Version 2.4 is ready."), withAction);
        layOut(*view);
        QWidget* column = textColumn(*view);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->geometry().left(), 12 + 18 + 10);  // padding, the mark, spacing
        const auto buttons = view->findChildren<PlainButton*>();
        if (!withAction) {
            EXPECT_TRUE(buttons.isEmpty());
            // right() is one less than the true edge, so the column ends at 310, with 10 of
            // padding left over.
            EXPECT_EQ(column->geometry().right() + 1, width - 10);
        } else {
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons.first()->geometry().right() + 1, width - 10);
            // The column ends 10 before the button, so a long detail can never run under it.
            EXPECT_EQ(column->geometry().right() + 1 + 10, buttons.first()->geometry().left());
        }
    }
}

TEST(Callout, ALongDetailWrapsAndTheActionKeepsItsSizeCentred) {
    auto shortOne = callout(QStringLiteral("Version 2.4 is ready."), true);
    auto longOne = callout(longDetail, true);
    layOut(*shortOne);
    layOut(*longOne);
    // The margin of 20 makes sure the height grew by real extra lines and not by rounding.
    EXPECT_GT(longOne->height(), shortOne->height() + 20);

    const auto detail = longOne->findChildren<QLabel*>().last();
    EXPECT_EQ(detail->text(), longDetail);
    // Asks the label how much height it needs at the width it really got, which would reveal a
    // last line cut off.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));  // never cut short

    for (Callout* view : {shortOne.get(), longOne.get()}) {
        QWidget* action = view->findChildren<PlainButton*>().first();
        // The taller callout must not stretch the button; the extra height goes above and below
        // it.
        EXPECT_EQ(action->size(), action->sizeHint());
        EXPECT_NEAR(action->geometry().center().y(), view->height() / 2.0, 1.0);
    }
}

TEST(Callout, LightAndDarkDifferOnlyInTheGroundsOpacity) {
    struct Case {
        Callout::Tone tone;
        ColorScheme scheme;
        double ground;
    };
    for (const Case& c : {Case{Callout::Tone::info, ColorScheme::light, 0.08},
                          Case{Callout::Tone::info, ColorScheme::dark, 0.16},
                          Case{Callout::Tone::warning, ColorScheme::light, 0.08},
                          Case{Callout::Tone::warning, ColorScheme::dark, 0.16}}) {
        SCOPED_TRACE(::testing::Message() << (c.tone == Callout::Tone::info ? "info " : "warning ")
                                          << (c.scheme == ColorScheme::dark ? "dark" : "light"));
        Callout view(c.tone, QStringLiteral("Title"), QStringLiteral("Detail"));
        view.resize(width, view.heightForWidth(width));
        const QImage image = grabbed(view, c.scheme);
        const QColor tint = Callout::tint(c.tone, c.scheme);
        // Ties the tint to the theme first, since the pixel checks below compare against it.
        EXPECT_EQ(tint, c.tone == Callout::Tone::info ? Theme::violet(c.scheme) : Theme::warning(c.scheme));

        // The ground, right of the text; then the edge line, half a point wide, over it.
        const QColor ground = image.pixelColor(2 * width - 40, 2 * view.height() / 2);
        // Device pixel 600 is 300 points, 20 inside the right edge, where this short text leaves
        // only the ground.
        EXPECT_NEAR(ground.alphaF(), c.ground, 0.01);
        EXPECT_TRUE(nearColour(ground, tint, 12)) << ground.name().toStdString();
        const QColor edge = image.pixelColor(0, image.height() / 2);
        // The edge line has opacity 0.3 and lies over the ground, so what shows through
        // multiplies: 1 - 0.7 * 0.92 = 0.356 in light and 1 - 0.7 * 0.84 = 0.412 in dark. At scale
        // 2 the half-point line is exactly the first device pixel column.
        EXPECT_NEAR(edge.alphaF(), 1 - (1 - 0.3) * (1 - c.ground), 0.02);
        EXPECT_TRUE(nearColour(edge, tint, 8)) << edge.name().toStdString();
        // The corners are rounded off.
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);

        // The mark, in the tint: a point on its ring, left of the centre.
        const QColor mark = image.pixelColor(2 * (12 + 3), image.height() / 2);
        // Device pixel 30 is 15 points: 12 of padding and 3 into the mark, which is 18 wide.
        EXPECT_TRUE(nearColour(mark, tint, 8)) << mark.name().toStdString();
        EXPECT_GT(mark.alphaF(), 0.95);

        // The title in the primary colour, the detail in the secondary.
        const auto labels = view.findChildren<QLabel*>();
        // Guards the indexing below; the title comes first and the detail second.
        ASSERT_EQ(labels.size(), 2);
        EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), Theme::primary(c.scheme));
        EXPECT_EQ(labels[1]->palette().color(QPalette::WindowText), Theme::secondary(c.scheme));
    }
}

TEST(Callout, ShowsTitleAndDetailAsPlainText) {
    Callout view(Callout::Tone::warning, QStringLiteral("<b>bold</b>"), QStringLiteral("<img src=\"/tmp/x.png\">"));
    const auto labels = view.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // As rich text the first string would lose its tags and the second would try to load an image
    // file.
    for (const QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("<b>bold</b>"));
}

TEST(Callout, FollowsTheSchemeOfWhereItIsPlaced) {
    QWidget dark;
    environment::setColorScheme(&dark, ColorScheme::dark);
    // Created without a parent, so it learns of the dark scheme only when addWidget() puts it
    // under the widget that carries the setting.
    auto* view = new Callout(Callout::Tone::info, QStringLiteral("Title"), QStringLiteral("Detail"));
    auto* layout = new QVBoxLayout(&dark);
    layout->addWidget(view);
    EXPECT_EQ(view->findChildren<QLabel*>().first()->palette().color(QPalette::WindowText),
              Theme::primary(ColorScheme::dark));
    // The second change reaches a callout already in place, so colours read once at construction
    // would fail here.
    environment::setColorScheme(&dark, ColorScheme::light);
    EXPECT_EQ(view->findChildren<QLabel*>().first()->palette().color(QPalette::WindowText),
              Theme::primary(ColorScheme::light));
}

// The pill's colour at its left end, clear of the title, and whether some pixel of the title is
// close to `text`; both drawn over the window colour `ground` as the pill would be on screen.
struct Pill {
    QColor left;
    bool hasText;
};

Pill sampled(CalloutButtonLabel& label, ColorScheme scheme, QColor ground, QColor text) {
    label.resize(label.sizeHint());
    environment::setColorScheme(&label, scheme);
    QImage image(label.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(ground);
    // DrawChildren alone leaves out the window background, which the default flags would paint
    // over the ground filled in above.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    bool hasText = false;
    // The margins of 8 and 22 device pixels are the pill's padding of 4 and 11 points, so only the
    // title's area is searched. The slack of 30 allows for smoothed glyph edges that never reach
    // the full text colour.
    for (int y = 8; y < image.height() - 8; ++y)
        for (int x = 22; x < image.width() - 22; ++x) hasText = hasText || nearColour(image.pixelColor(x, y), text, 30);
    // Device pixel 14 is 7 points, inside the left padding of 11 and so clear of the title.
    return {image.pixelColor(14, image.height() / 2), hasText};
}

// Blends a translucent colour onto an opaque ground and returns an opaque one. Black at opacity
// 0.1 over a grey of 236 gives 236 * 0.9, about 212.
QColor over(QColor top, QColor ground) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + ground.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + ground.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + ground.blueF() * (1 - a)));
}

TEST(CalloutButtonLabel, NeutralPillWithPrimaryTextOrVioletWithWhite) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QColor ground = scheme == ColorScheme::dark ? QColor(40, 40, 40) : QColor(236, 236, 236);

        CalloutButtonLabel plain(QStringLiteral("Show File"), false);
        const QColor plainGround = over(Theme::fill(scheme), ground);
        // Blended in painting order: the fill over the window first, then the text colour over
        // that result, since the text lies on the pill.
        const Pill neutral = sampled(plain, scheme, ground, over(Theme::primary(scheme), plainGround));
        EXPECT_TRUE(nearColour(neutral.left, plainGround, 3)) << neutral.left.name().toStdString();
        EXPECT_TRUE(neutral.hasText);

        CalloutButtonLabel prominent(QStringLiteral("Show File"), true);
        const Pill violet = sampled(prominent, scheme, ground, Qt::white);
        EXPECT_TRUE(nearColour(violet.left, Theme::violet(scheme), 3)) << violet.left.name().toStdString();
        EXPECT_TRUE(violet.hasText);

        // Padding of 11 either side of the title and 4 above and below it.
        const QFontMetrics metrics(Theme::font(11, QFont::DemiBold));
        EXPECT_NEAR(plain.sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Show File")) + 22, 1);
        EXPECT_EQ(plain.sizeHint().height(), metrics.height() + 8);
    }
}

// A click where the pointer is: the widget under it takes the press and the release.
void clickAt(QWidget& window, QPoint at) {
    // childAt() returns null where no child lies under the point; the window itself then takes the
    // click.
    QWidget* target = window.childAt(at);
    if (target == nullptr) target = &window;
    // A mouse event carries its position relative to the receiver, so the point is converted from
    // window coordinates.
    const QPointF local = target->mapFrom(&window, at);
    const QPointF global = window.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &press);
    // The release names the left button as its cause but reports no button as still held, as a
    // real release does.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(target, &release);
}

TEST(CalloutButtonLabel, InAPlainButtonAllOfThePillPresses) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new PlainButton(new CalloutButtonLabel(QStringLiteral("Show File"), false));
    layout->addWidget(button);
    window.resize(200, 80);
    window.show();
    layOut(window);
    int presses = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });

    // The label's geometry is relative to the button, so it is moved by the button's position to
    // give window coordinates for clickAt().
    const QRect pill = button->label()->geometry().translated(button->pos());
    EXPECT_EQ(pill.size(), button->label()->sizeHint());
    // The pill's left end (clear of the title), its middle, then just outside it.
    for (const QPoint at : {QPoint(pill.left() + 3, pill.center().y()), pill.center()}) clickAt(window, at);
    EXPECT_EQ(presses, 2);
    // Four pixels past the pill's right edge: the count has to stay at 2 even where the button
    // itself is wider than its pill.
    clickAt(window, QPoint(pill.right() + 4, pill.center().y()));
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Show File"));
}

}  // namespace
}  // namespace zumbrel
