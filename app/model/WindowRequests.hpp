#pragma once

#include <QtCore/QObject>
#include <QtCore/QUuid>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/model/Project.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel {

// What the views ask of the app's other windows: a given settings page (set by a view that wants
// it, which then opens the settings window; the pane that serves a request empties it, nothing
// here clears them), and the hooks that open the settings window, the problem report and the
// tour. Lives on the GUI thread.
class WindowRequests final : public QObject {
    Q_OBJECT

public:
    struct AddProfileRequest {
        std::optional<Provider> provider;
        std::optional<std::string> name;
        bool operator==(const AddProfileRequest&) const = default;
    };
    // A fresh `id` each time, so that a repeated reason is still a new request.
    struct CommandLineRequest {
        QUuid id = QUuid::createUuid();
        std::optional<std::string> reason;
        bool operator==(const CommandLineRequest&) const = default;
    };

    explicit WindowRequests(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<AddProfileRequest>& addProfileRequest() const { return addProfileRequest_; }
    void setAddProfileRequest(std::optional<AddProfileRequest> request);
    bool usageSheetRequested() const { return usageSheetRequested_; }
    void setUsageSheetRequested(bool requested);
    const std::optional<CommandLineRequest>& commandLineRequest() const { return commandLineRequest_; }
    void setCommandLineRequest(std::optional<CommandLineRequest> request);
    const std::optional<Project::Registration>& projectPageRequest() const { return projectPageRequest_; }
    void setProjectPageRequest(std::optional<Project::Registration> request);

    // Opens, or brings forward, the settings window: what every settings button, link and menu
    // item calls. Without the window wired it does nothing (the model has no windows of its own).
    void openSettingsWindow();
    // Opens the problem report with `error` attached (an empty text attaches nothing); nothing
    // while no report window is wired (the links that would open it are hidden then).
    bool canOpenReport() const { return static_cast<bool>(openReport_); }
    void openReport(const std::string& error);
    // Opens the getting-started tour; nothing while no tour window is wired (the status menu's
    // Getting Started… is disabled then).
    bool canOpenGettingStarted() const { return static_cast<bool>(openGettingStarted_); }
    void openGettingStarted();

    // The windows are made after the model, around it, so `main` hands over how to open them once
    // they exist (and takes the settings window's back before that window goes).
    void setOpenSettings(std::function<void()> open) { openSettings_ = std::move(open); }
    void setOpenReport(std::function<void(const std::string& error)> open) { openReport_ = std::move(open); }
    void setOpenGettingStarted(std::function<void()> open) { openGettingStarted_ = std::move(open); }

signals:
    // The requests' signals carry the value that was set: a receiver that answers the request
    // during the emission does not hide it from those after it.
    void addProfileRequestChanged(const std::optional<WindowRequests::AddProfileRequest>& request);
    void usageSheetRequestedChanged(bool requested);
    void commandLineRequestChanged(const std::optional<WindowRequests::CommandLineRequest>& request);
    void projectPageRequestChanged(const std::optional<Project::Registration>& request);

private:
    std::optional<AddProfileRequest> addProfileRequest_;
    bool usageSheetRequested_ = false;
    std::optional<CommandLineRequest> commandLineRequest_;
    std::optional<Project::Registration> projectPageRequest_;
    std::function<void()> openSettings_;
    std::function<void(const std::string& error)> openReport_;
    std::function<void()> openGettingStarted_;
};

}  // namespace zumbrel
