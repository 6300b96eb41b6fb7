#pragma once

#include <QtCore/QString>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSlider>

#include <functional>
#include <vector>

class QLabel;

// The live controls of the settings panes: value menus and step sliders that show the stored
// setting as the model gives it and hand each of the user's choices to the pane, which writes it.
namespace zumbrel {

// A stored number as a whole number: `x` rounded to the nearest (halves away from zero) or cut
// towards zero. A number whose whole form doesn't fit 64 bits (a hand edit can store anything) is
// written with six significant digits instead, such as "1e+302".
enum class Whole { rounded, truncated };
QString wholeTitle(double x, Whole how);

// A pop-up menu of one setting. It keeps no choice of its own: the pane presents the entries and
// the stored one, and hears of each entry the user picks. Presenting what is already shown
// changes nothing, so a reload leaves an open list alone.
class SettingsMenu final : public QComboBox {
public:
    struct Entry {
        QString title;
        bool divider = false;

        bool operator==(const Entry&) const = default;
    };
    static Entry line() { return {QString(), true}; }

    // A small menu uses the smaller type.
    explicit SettingsMenu(bool small, QWidget* parent = nullptr);

    // Shows `entries` with the one at `selected` chosen (none for -1): the list is refilled only
    // when the entries differ, the selection moved only when it differs; nothing is reported.
    void present(const std::vector<Entry>& entries, int selected);
    const std::vector<Entry>& entries() const { return entries_; }

    // Called with the entry's index when the user picks one.
    void onChoice(std::function<void(int index)> chosen) { chosen_ = std::move(chosen); }
    // Called just before the list opens, to present what holds now.
    void beforeOpening(std::function<void()> refresh) { beforeOpening_ = std::move(refresh); }

    void showPopup() override;

protected:
    // The wheel scrolls the pane: a menu changes only by a choice from its list.
    void wheelEvent(QWheelEvent* event) override;

private:
    std::vector<Entry> entries_;
    int selected_ = -1;
    std::function<void(int)> chosen_;
    std::function<void()> beforeOpening_;
};

// A violet slider over the whole steps `first`…`last`, each standing for step / `perUnit`, so
// that what it writes is as exact as a typed number (3 / 20.0 is 0.15). Every step the user moves
// it to is handed to `write`. A stored value is pulled into the slider's range before it is
// turned into a step; while the user holds the knob, stored values don't move it, and on release
// it shows the last one.
class StepSlider final : public QSlider {
public:
    StepSlider(int first, int last, double perUnit, std::function<void(double value)> write, QWidget* parent = nullptr);

    void showStored(double stored);
    // The step that shows `value`.
    int stepOf(double value) const;
    // The value the slider stands at.
    double shownValue() const { return value() / perUnit_; }

protected:
    // The wheel scrolls the pane, not the setting.
    void wheelEvent(QWheelEvent* event) override;

private:
    double perUnit_;
    std::function<void(double)> write_;
    double stored_ = 0;
};

// A line under a settings row: `caption` in a 120-point column, the slider, and the value's
// label (12-point semibold, right-aligned in 66 points).
QWidget* sliderLine(const QString& caption, StepSlider* slider, QLabel* value);
// The value label of a slider line.
QLabel* sliderValueLabel();
// A label of a settings line: 12-point type in the primary colour.
QLabel* lineLabel(const QString& text);

// Enables or disables a line under a row; a disabled one is dimmed as well as inert.
void setLineEnabled(QWidget* line, bool enabled, qreal dimmed = 0.45);

}  // namespace zumbrel
