/*
 * Connects problem reports and usage sharing to the model and the views. The constructor makes one
 * poster per endpoint if there is a server, fill puts the server, posts and window factory into
 * the ports, and wire attaches the report window once the model exists.
 */
#include "app/ReportsWiring.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/ReportServer.hpp"
#include "app/platform/NetworkPoster.hpp"
#include "app/reports/ReportView.hpp"
#include "app/reports/UsageViews.hpp"

namespace zumbrel {

ReportsWiring::ReportsWiring(std::optional<QUrl> server) : server_(std::move(server)) {
    if (server_) {
        reportPoster_ =
            std::make_unique<NetworkPoster>(ReportServer::reportEndpoint(*server_), "content-type", reportTimeout);
        usagePoster_ =
            std::make_unique<NetworkPoster>(ReportServer::usageEndpoint(*server_), "Content-Type", usageTimeout);
    }
}

void ReportsWiring::fill(AppModel::Ports& ports) const {
    ports.reportServer = server_;
    // Without a server both posters are null, so this test also guards the two dereferences.
    if (server_) {
        ports.postReport = reportPoster_->asPost();
        ports.postUsage = usagePoster_->asPost();
    }
    ports.makeReportWindow = [](ReportModel& report) { return std::make_shared<ReportWindow>(report); };
}

void ReportsWiring::wire(AppModel& model) {
    // The handler holds the model by reference, so the model must outlive it.
    model.requests().setOpenReport([&model](const std::string& error) {
        model.report().show(error.empty() ? std::nullopt : std::optional(error));
    });
}

// Defaulted here because the header only declares NetworkPoster, and unique_ptr needs the complete
// type to delete it.
ReportsWiring::~ReportsWiring() = default;

GeneralPane::Usage ReportsWiring::generalPaneUsage() {
    return {
        [](AppModel& model, std::function<void()> showSheet) -> QWidget* {
            return new UsageSettingsGroup(model, std::move(showSheet));
        },
        [](AppModel& model, std::function<void()> close) -> QWidget* {
            return new WhatsSentSheet(model, std::move(close));
        },
    };
}

UsageNoticeMaker ReportsWiring::usageNotice() {
    return [](AppModel& model) -> QWidget* { return new UsageNotice(model); };
}

}  // namespace zumbrel
