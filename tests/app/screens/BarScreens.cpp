// The usage bars and the striped fill.

#include "app/kit/Environment.hpp"
#include "app/kit/Stripes.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/UsageBar.hpp"
#include "app/screens/Screens.hpp"

namespace zumbrel {
namespace {

using screens::captioned;
using screens::rows;
using Cells = std::vector<std::unique_ptr<QWidget>>;

// A view given a width, as a row or card would give it.
template <typename View>
std::unique_ptr<QWidget> sized(std::unique_ptr<View> view, int width, int height = -1) {
    // Returning the view converts it to a QWidget pointer, so callers can pass any widget type. A
    // negative height leaves the height to the view itself, while 0 would really fix it at zero.
    view->setFixedWidth(width);
    if (height >= 0) view->setFixedHeight(height);
    return view;
}

const screens::Registration usageBars("usage-bars", [](ColorScheme scheme) {
    std::vector<Cells> sheet;
    const QColor claude = Theme::provider(Provider::claude, scheme);
    const QColor track = Theme::fill(scheme);
    // Runs from empty to beyond full: 1.2 shows what a bar does with more usage than its limit.
    // Each value gives one row of three bars: one without a track colour, one with it, and one
    // that is taller.
    for (const double used : {0.0, 0.35, 0.8, 1.2}) {
        Cells row;
        row.push_back(captioned(sized(std::make_unique<UsageBar>(used, claude, 6), 160),
                                QStringLiteral("%1, derived track").arg(used)));
        row.push_back(captioned(sized(std::make_unique<UsageBar>(used, Theme::violet(scheme), 6, track), 160),
                                QStringLiteral("%1, track colour").arg(used)));
        row.push_back(captioned(sized(std::make_unique<UsageBar>(used, Theme::critical(scheme), 10), 160),
                                QStringLiteral("%1, height 10").arg(used)));
        sheet.push_back(std::move(row));
    }
    return rows(std::move(sheet));
});

const screens::Registration stripes("stripes", [](ColorScheme scheme) {
    std::vector<Cells> sheet(2);
    const QColor violet = Theme::violet(scheme);
    sheet[0].push_back(captioned(sized(std::make_unique<Stripes>(violet, 0.55, 0.18, 8, false), 160, 6),
                                 QStringLiteral("period 8, 160 × 6")));
    // The held clock stands 0.5 seconds into a glide of 1.6: the stripes are 2.5 pixels on.
    sheet[0].push_back(captioned(sized(std::make_unique<Stripes>(violet, 0.55, 0.18, 8, true), 160, 6),
                                 QStringLiteral("drifting, at the held instant")));
    // Drift stays switched on here and is stopped through the environment instead, which is a
    // different path from passing false as in the first sample. The motion is set while the
    // pointer is still held, before the view is moved into the sheet.
    auto held = std::make_unique<Stripes>(violet, 0.55, 0.18, 8, true);
    environment::setPanelMotion(held.get(), {.still = true});
    sheet[0].push_back(captioned(sized(std::move(held), 160, 6), QStringLiteral("drifting, held still")));
    sheet[1].push_back(captioned(sized(std::make_unique<Stripes>(Theme::warning(scheme), 0.5, 0.12, 12, false), 160, 40),
                                 QStringLiteral("period 12, 160 × 40")));
    // A period of zero leaves no stripe width to repeat, so this is the edge case where just the
    // ground is drawn.
    sheet[1].push_back(captioned(sized(std::make_unique<Stripes>(violet, 0.55, 0.18, 0, false), 160, 40),
                                 QStringLiteral("period 0: ground only")));
    return rows(std::move(sheet));
});

}  // namespace
}  // namespace zumbrel
