// The whole panel over a home folder made for the picture: no account, one, and five.

#include <chrono>

#include "app/popover/PopoverView.hpp"
#include "app/screens/Screens.hpp"
#include "app/support/SampleHome.hpp"

namespace zumbrel {
namespace {

using testing::SampleAccount;

std::unique_ptr<QWidget> panel(const std::vector<SampleAccount>& accounts) {
    const Time now = std::chrono::time_point_cast<Time::duration>(screens::now());
    auto* home = new testing::SampleHome(accounts, now);
    auto view = std::make_unique<PopoverView>(home->model(), false);
    home->setParent(view.get());
    // The data counts as seen, so that the bars stand at their values.
    home->model().setSeenThrough(now);
    return view;
}

const screens::Registration noAccount("popover-no-account", [](ColorScheme) { return panel({}); });

const screens::Registration oneAccount("popover-one-account", [](ColorScheme) {
    return panel({{Provider::claude, "work", 0.32, 0.58, "max_5x"}});
});

const screens::Registration fiveAccounts("popover-five-accounts", [](ColorScheme) {
    return panel({{Provider::claude, "work", 0.32, 0.58, "max_5x"},
                  {Provider::claude, "personal", 0.71, 0.9, "pro"},
                  {Provider::codex, "team", 0.12, 0.35, "plus"},
                  {Provider::codex, "side", 0.95, 0.97, "plus"},
                  {Provider::antigravity, "lab", 0.4, 0.2, "pro"}});
});

}  // namespace
}  // namespace zumbrel
