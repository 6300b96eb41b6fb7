#pragma once

#include <QtCore/QUrl>

#include <memory>
#include <optional>

#include "app/model/AppModel.hpp"
#include "app/popover/UsageNoticeMaker.hpp"
#include "app/settings/GeneralPane.hpp"

namespace zumbrel {

class NetworkPoster;

// Hands the model and the views what problem reports and usage sharing need: the report window
// behind every "Report…" and "Report a Problem…" entry, the posters to `server` (none: this
// build sends nothing), and the popover's sharing notice. Lives as long as the app's windows.
class ReportsWiring {
public:
    // The problem report's and the usage report's time-outs (without progress).
    static constexpr std::chrono::seconds reportTimeout{20};
    static constexpr std::chrono::seconds usageTimeout{15};

    // Made before the model: its ports carry the posters, which live here.
    explicit ReportsWiring(std::optional<QUrl> server);
    ~ReportsWiring();
    ReportsWiring(const ReportsWiring&) = delete;
    ReportsWiring& operator=(const ReportsWiring&) = delete;

    // Gives the model's ports where the reports go, the posters and the report window. Before the
    // model starts: its first refresh decides whether a usage report is due.
    void fill(AppModel::Ports& ports) const;
    // Once the model exists: the report window behind every "Report…" entry, and the popover's
    // sharing notice.
    void wire(AppModel& model);

    // The General pane's usage-sharing group and what's-sent sheet.
    static GeneralPane::Usage generalPaneUsage();
    // The popover's usage-sharing notice.
    static UsageNoticeMaker usageNotice();

    NetworkPoster* reportPoster() const { return reportPoster_.get(); }
    NetworkPoster* usagePoster() const { return usagePoster_.get(); }

private:
    std::optional<QUrl> server_;
    std::unique_ptr<NetworkPoster> reportPoster_;
    std::unique_ptr<NetworkPoster> usagePoster_;
};

}  // namespace zumbrel
