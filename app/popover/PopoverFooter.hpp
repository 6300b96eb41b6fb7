#pragma once

#include <QtCore/QString>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include "app/kit/Motion.hpp"

#include <functional>
#include <optional>
#include <string>

#include "core/support/Time.hpp"

namespace zumbrel {

class AppModel;
class Glyph;

// What the footer's status line says; the first that applies: a toast, the configuration that
// can't be read, the usage snapshots that can't be read, the last failed action, a poll under way,
// or the last update.
struct FooterStatus {
    enum class Kind { none, toast, configUnreadable, usageUnreadable, couldntSave, updated, refreshing };
    Kind kind = Kind::none;
    std::string text;
    // The tool tip: the error in full.
    std::optional<std::string> tip;
    // What "Report…" attaches; none shows no link.
    std::optional<std::string> report;

    bool operator==(const FooterStatus&) const = default;
};

// The status line for these values: `latest` is the newest fetch among the snapshots.
FooterStatus footerStatus(const std::optional<std::string>& toast, const std::optional<std::string>& toastFailure,
                          const std::optional<std::string>& loadError, const std::optional<std::string>& snapshotsError,
                          const std::optional<std::string>& actionError, bool refreshing, std::optional<Time> latest,
                          Time now);
// The same from the model.
FooterStatus footerStatus(const AppModel& model);

// A round button holding one template mark, 28 across on the faint fill; the whole circle
// presses it. The mark may turn, for work under way.
class RoundButton final : public QWidget {
    Q_OBJECT

public:
    // `resource` is a compiled-in mark, `side` its size.
    RoundButton(const QString& resource, const QString& help, bool spinning, std::function<void()> action,
                int side = 12, QWidget* parent = nullptr);

    void setSpinning(bool spinning);
    bool spinning() const { return spinning_; }
    QAbstractButton* button() const { return button_; }

private:
    QAbstractButton* button_;
    Glyph* glyph_;
    bool spinning_ = false;
};

// "Report…": opens the problem report with `error` attached. Hidden while the model has no
// report window to open.
class ReportLink final : public QWidget {
    Q_OBJECT

public:
    ReportLink(AppModel& model, std::string error, QWidget* parent = nullptr);

    QAbstractButton* button() const { return button_; }

private:
    QAbstractButton* button_;
};

// The popover's bottom band: the status line, then the refresh and the settings buttons, under a
// hairline.
class PopoverFooter final : public QWidget {
    Q_OBJECT

public:
    explicit PopoverFooter(AppModel& model, QWidget* parent = nullptr);

    const FooterStatus& status() const { return status_; }
    // The status line's view, rebuilt at every change of what it says.
    QWidget* statusLine() const { return line_; }
    // How opaque the status line is drawn now: a toast coming or going fades its line in over a
    // fifth of a second.
    double statusOpacity() const;
    RoundButton* refreshButton() const { return refresh_; }
    RoundButton* settingsButton() const { return settings_; }

signals:
    // The settings button was clicked.
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showStatus();

    AppModel& model_;
    FooterStatus status_;
    QWidget* line_ = nullptr;
    motion::ClockedAnimation fade_;
    RoundButton* refresh_;
    RoundButton* settings_;
};

}  // namespace zumbrel
