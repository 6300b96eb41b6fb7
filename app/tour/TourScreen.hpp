#pragma once

#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

#include "app/model/GettingStartedViewModel.hpp"
#include "app/tour/PictureKit.hpp"
#include "app/tour/TourParts.hpp"

namespace zumbrel {

class TourPicture;

// The words of one tour screen: a title, a lead paragraph and perhaps a second one. Commands and
// paths are code spans, set monospaced in the palette's code colour.
struct TourCopy {
    TourCopy(GettingStartedViewModel::Screen screen, TourInstallModel::State install, const TourPalette& palette);

    QString title;
    std::vector<picture::Run> lead;
    std::optional<std::vector<picture::Run>> detail;

    static picture::Run code(const QString& text, const TourPalette& palette);
    static bool isStep(GettingStartedViewModel::Screen screen);
};

// One tour screen: its heading (the mark, or a step chip), title and lead, then its picture and
// one more element (the alerts row, the command-line result or the second paragraph).
class TourScreenView final : public QWidget {
public:
    TourScreenView(GettingStartedViewModel::Screen screen, TourInstallModel::State install, TourAlertsModel* alerts,
                   QWidget* parent = nullptr);

    GettingStartedViewModel::Screen screen() const { return screen_; }
    // Rewords the screen for a new install state, in place.
    void setInstall(TourInstallModel::State install);

    RunsText* titleText() const { return title_; }
    RunsText* leadText() const { return lead_; }
    RunsText* detailText() const { return detail_; }
    StepChip* chip() const { return chip_; }
    TourMark* mark() const { return mark_; }
    TourPicture* picture() const { return picture_; }
    AlertsRow* alertsRow() const { return alertsRow_; }
    CLIResultLine* resultLine() const { return result_; }

private:
    GettingStartedViewModel::Screen screen_;
    TourInstallModel::State install_;
    RunsText* title_ = nullptr;
    RunsText* lead_ = nullptr;
    RunsText* detail_ = nullptr;
    StepChip* chip_ = nullptr;
    TourMark* mark_ = nullptr;
    TourPicture* picture_ = nullptr;
    AlertsRow* alertsRow_ = nullptr;
    CLIResultLine* result_ = nullptr;
};

}  // namespace zumbrel
