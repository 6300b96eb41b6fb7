#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zumbrel {

class ReportModel;

// The report window as its presenter drives it; the desktop's window implements it.
class ReportWindowPort {
public:
    virtual ~ReportWindowPort() = default;
    // On screen (a minimised window counts as on screen).
    virtual bool isOnScreen() const = 0;
    // Hides the window; harmless when it is hidden already.
    virtual void dismiss() = 0;
    // Shows the window in front of the others and gives it the keyboard: restored when minimised,
    // centred on the screen under the pointer when `centre`.
    virtual void bringForward(bool centre) = 0;
};

// Opens the problem-report window from anywhere in the app: the status menu's and the General
// pane's "Report a Problem…" with nothing attached, the popover's "Report…" links with their
// error. A window on screen is reused (what was typed stays; a new error is handed to its model);
// a closed one is dropped and a new window is made around a new, empty model.
//
// On the GUI thread; the app model keeps one.
class ReportPresenter final : public QObject {
    Q_OBJECT

public:
    using MakeModel = std::function<std::unique_ptr<ReportModel>(const std::optional<std::string>& attaching)>;
    // Builds the window around its model; the model outlives the window it is given to.
    using MakeWindow = std::function<std::shared_ptr<ReportWindowPort>(ReportModel& model)>;

    ReportPresenter(MakeModel makeModel, MakeWindow makeWindow, std::function<bool()> popoverVisible,
                    std::function<void()> closePopover, QObject* parent = nullptr);
    ~ReportPresenter() override;

    void show(const std::optional<std::string>& attaching);

    // The window last built and its model; none before the first `show`.
    ReportWindowPort* window() const { return window_.get(); }
    ReportModel* model() const { return model_.get(); }

private:
    MakeModel makeModel_;
    MakeWindow makeWindow_;
    std::function<bool()> popoverVisible_;
    std::function<void()> closePopover_;
    std::shared_ptr<ReportWindowPort> window_;
    std::unique_ptr<ReportModel> model_;
};

}  // namespace zumbrel
