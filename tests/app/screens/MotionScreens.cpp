// The kit's moving views, held still: percentage figures, and a shimmering row and turning badges
// at the instant the screens program holds the motion clock at.

#include <QtWidgets/QHBoxLayout>

#include "app/kit/Avatar.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PercentText.hpp"
#include "app/kit/Shimmer.hpp"
#include "app/kit/Theme.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleRow.hpp"

namespace zumbrel {
namespace {

using screens::captioned;
using screens::rows;
using Cells = std::vector<std::unique_ptr<QWidget>>;

const screens::Registration percentText("percent-text", [](ColorScheme scheme) {
    struct Style {
        qreal size, percentSize, percentTop, tracking;
    };
    // As an account row, a limit tile and the expanded card show them.
    const Style styles[] = {{18, 10, 3, 0}, {16, 9, 3, 0}, {44, 20, 6, -0.88}};
    std::vector<Cells> sheet;
    for (const Style& style : styles) {
        Cells row;
        for (const int value : {7, 42, 100}) {
            // Seven percent remaining is near the limit: the figure turns critical.
            const QColor colour = value == 7 ? Theme::criticalText(scheme) : Theme::primary(scheme);
            const QColor percent = value == 7 ? Theme::criticalText(scheme) : Theme::tertiary(scheme);
            row.push_back(captioned(std::make_unique<PercentText>(value, style.size, style.percentSize, style.percentTop,
                                                                  colour, percent, style.tracking),
                                    QStringLiteral("%1 at %2").arg(value).arg(style.size)));
        }
        sheet.push_back(std::move(row));
    }
    return rows(std::move(sheet));
});

std::unique_ptr<QWidget> shimmering(PanelMotion motion) {
    // A row of the kind that shimmers while its account is refreshed.
    auto row = std::make_unique<testing::SampleRow>(Provider::claude, 260, 0);
    environment::setPanelMotion(row.get(), motion);
    shimmer(row.get(), true);
    return row;
}

std::unique_ptr<QWidget> refreshing(Provider provider, PanelMotion motion) {
    auto avatar = std::make_unique<Avatar>(provider, 40, false, Avatar::Badge::refreshing);
    environment::setPanelMotion(avatar.get(), motion);
    return avatar;
}

const screens::Registration motionHeld("motion", [](ColorScheme) {
    std::vector<Cells> sheet(3);
    sheet[0].push_back(captioned(shimmering({}), QStringLiteral("shimmer, half-way")));
    sheet[1].push_back(captioned(shimmering({.reduced = true}), QStringLiteral("shimmer under reduced motion: none")));
    auto badges = std::make_unique<QWidget>();
    auto* line = new QHBoxLayout(badges.get());
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    for (const Provider provider : provider::allCases)
        line->addWidget(captioned(refreshing(provider, {}), QStringLiteral("a third round")).release());
    line->addWidget(captioned(refreshing(Provider::claude, {.still = true}), QStringLiteral("still")).release());
    sheet[2].push_back(std::move(badges));
    return rows(std::move(sheet));
});

}  // namespace
}  // namespace zumbrel
