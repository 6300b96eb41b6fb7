#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "core/support/Time.hpp"

class QLabel;

namespace zumbrel {

class AppModel;
class RefusalLines;
class PlainButton;
class SettingsSwitch;

// The one-time notice in the popover that anonymous usage is shared: OK keeps it on, Turn Off
// turns it off, and "Show What's Sent" opens the settings window on the what's-sent sheet. The
// popover shows it while sharing is on and the notice is unanswered.
class UsageNotice final : public QWidget {
    Q_OBJECT

public:
    explicit UsageNotice(AppModel& model, QWidget* parent = nullptr);

    PlainButton* okButton() const { return ok_; }
    PlainButton* turnOffButton() const { return turnOff_; }
    PlainButton* showButton() const { return show_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainButton* ok_;
    PlainButton* turnOff_;
    PlainButton* show_;
};

// The General pane's usage-sharing group: the switch, and the button that opens the sheet.
class UsageSettingsGroup final : public QWidget {
    Q_OBJECT

public:
    UsageSettingsGroup(AppModel& model, std::function<void()> showSheet, QWidget* parent = nullptr);

    SettingsSwitch* sharingSwitch() const { return switch_; }
    PlainButton* showButton() const { return show_; }
    // The line under the switch that says why flipping it was refused.
    QLabel* refusal() const { return refused_; }

private:
    RefusalLines* refusals_;
    QLabel* refused_;
    SettingsSwitch* switch_;
    PlainButton* show_;
};

// The next anonymous usage report exactly as it goes out, when one last went out and when the
// next is expected, and on request what is never sent. Its text is rebuilt when it opens and
// whenever something it shows changes.
class WhatsSentSheet final : public QWidget {
    Q_OBJECT

public:
    WhatsSentSheet(AppModel& model, std::function<void()> close, QWidget* parent = nullptr);

    // "Not sent while off", "Not sent yet", or "Last sent <date> · next around <date>".
    static QString schedule(bool isOn, const std::optional<Time>& lastSent, const std::function<std::string(Time)>& date);

    QLabel* headingLabel() const { return heading_; }
    QLabel* reportLabel() const { return report_; }
    QLabel* neverLabel() const { return never_; }
    QLabel* scheduleLabel() const { return schedule_; }
    PlainButton* neverButton() const { return neverButton_; }
    PlainButton* copyButton() const { return copy_; }
    PlainButton* doneButton() const { return done_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();

    AppModel& model_;
    QLabel* heading_;
    QLabel* report_;
    QLabel* never_;
    QLabel* schedule_;
    QLabel* neverText_;
    PlainButton* neverButton_;
    PlainButton* copy_;
    PlainButton* done_;
};

}  // namespace zumbrel
