#include "app/model/WindowRequests.hpp"

#include <utility>

#include "app/model/Observed.hpp"

namespace zumbrel {

void WindowRequests::setAddProfileRequest(std::optional<AddProfileRequest> request) {
    assignObserved(addProfileRequest_, std::move(request), [this] {
        const auto value = addProfileRequest_;  // what every receiver hears, whatever the first ones set
        emit addProfileRequestChanged(value);
    });
}

void WindowRequests::setUsageSheetRequested(bool requested) {
    assignObserved(usageSheetRequested_, requested, [this] {
        const auto value = usageSheetRequested_;  // what every receiver hears, whatever the first ones set
        emit usageSheetRequestedChanged(value);
    });
}

void WindowRequests::setCommandLineRequest(std::optional<CommandLineRequest> request) {
    assignObserved(commandLineRequest_, std::move(request), [this] {
        const auto value = commandLineRequest_;  // what every receiver hears, whatever the first ones set
        emit commandLineRequestChanged(value);
    });
}

void WindowRequests::setProjectPageRequest(std::optional<Project::Registration> request) {
    assignObserved(projectPageRequest_, std::move(request), [this] {
        const auto value = projectPageRequest_;  // what every receiver hears, whatever the first ones set
        emit projectPageRequestChanged(value);
    });
}

void WindowRequests::openSettingsWindow() {
    if (openSettings_) openSettings_();
}

void WindowRequests::openReport(const std::string& error) {
    if (openReport_) openReport_(error);
}

void WindowRequests::openGettingStarted() {
    if (openGettingStarted_) openGettingStarted_();
}

}  // namespace zumbrel
