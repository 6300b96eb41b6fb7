/*
 * Shows stored settings as menus and step sliders and hands the user's changes to callbacks given
 * by the owner. Stored values come in through `present` and `showStored`, which block the
 * control's signals while they set it, so showing a value is not mistaken for a choice. User input
 * goes the other way, through the connections made in the constructors. Each control remembers the
 * last value it was shown: the menu to ignore a repeated pick, the slider to return to it after a
 * drag.
 */
#include "app/kit/PaneControls.hpp"

#include <QtCore/QSignalBlocker>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

#include "app/kit/Layouts.hpp"
#include "app/kit/PaletteTone.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {

// Halves differ by mode: -2.5 gives "-3" rounded and "-2" truncated. NaN fails both range
// comparisons, so it also takes the second return.
QString wholeTitle(double x, Whole how) {
    const double whole = how == Whole::rounded ? std::round(x) : std::trunc(x);
    // 2^63 is exact as a double; anything from there on (or not a number) has no 64-bit form.
    constexpr double limit = 9223372036854775808.0;
    if (whole >= -limit && whole < limit) return QString::number(static_cast<qint64>(whole));
    return QString::number(x, 'g', 6);
}

SettingsMenu::SettingsMenu(bool small, QWidget* parent) : QComboBox(parent) {
    setFont(Theme::font(small ? 11 : 13));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // `activated` also fires when the current entry is picked again, hence the test against
    // `selected_`. That field is not moved here: it changes only when the pane presents the stored
    // choice again.
    connect(this, &QComboBox::activated, this, [this](int index) {
        // Picking the entry already stored changes nothing.
        if (index == selected_ || index < 0 || index >= static_cast<int>(entries_.size())) return;
        if (chosen_ && !entries_[index].divider) chosen_(index);
    });
}

void SettingsMenu::present(const std::vector<Entry>& entries, int selected) {
    const QSignalBlocker quiet(this);
    // Each entry, divider or not, takes one row, so a row number is also an index into `entries_`.
    // Refilling makes Qt select a row by itself, which is why the selection is compared with
    // `currentIndex()` below.
    if (entries != entries_) {
        clear();
        for (const Entry& entry : entries) {
            if (entry.divider) insertSeparator(count());
            else addItem(entry.title);
        }
        entries_ = entries;
    }
    selected_ = selected;
    if (currentIndex() != selected) setCurrentIndex(selected);
}

void SettingsMenu::wheelEvent(QWheelEvent* event) { event->ignore(); }

void SettingsMenu::showPopup() {
    if (beforeOpening_) beforeOpening_();
    QComboBox::showPopup();
}

StepSlider::StepSlider(int first, int last, double perUnit, std::function<void(double)> write, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), perUnit_(perUnit), write_(std::move(write)) {
    // Set before `valueChanged` is connected: a range without 0 moves the knob at once, and that
    // must not be written as a setting.
    setRange(first, last);
    setSingleStep(1);
    setPageStep(1);
    // Every step of a drag is written, not only where the knob is let go.
    setTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QSlider::valueChanged, this, [this](int step) {
        if (write_) write_(step / perUnit_);
    });
    // Values that arrived during the drag were only kept in `stored_`. The knob now goes to the
    // last of them, or back to the earlier value if none came.
    connect(this, &QSlider::sliderReleased, this, [this] { showStored(stored_); });
    followTone(this, QPalette::Highlight, Theme::violet);
}

// With steps 0 to 20 and 20 per unit, 0.15 gives step 3, 7 is pulled to 1 and gives 20, and NaN
// gives the first step. `perUnit_` must be positive, or the bounds for the clamp would be
// reversed.
int StepSlider::stepOf(double value) const {
    // Pulled into range first: far outside it the step would not fit an int.
    const double low = minimum() / perUnit_;
    const double high = maximum() / perUnit_;
    const double inRange = std::isnan(value) ? low : std::clamp(value, low, high);
    return std::clamp(static_cast<int>(std::lround(inRange * perUnit_)), minimum(), maximum());
}

void StepSlider::showStored(double stored) {
    stored_ = stored;
    if (isSliderDown()) return;
    // Without this a stored 0.152, shown at step 3 of 20 per unit, would be written back as 0.15.
    const QSignalBlocker quiet(this);
    setValue(stepOf(stored));
}

void StepSlider::wheelEvent(QWheelEvent* event) { event->ignore(); }

QLabel* lineLabel(const QString& text) { return plainLabel(text, Theme::font(12), Theme::primary); }

QLabel* sliderValueLabel() {
    QLabel* label = plainLabel(QString(), Theme::font(12, QFont::DemiBold), Theme::primary);
    label->setFixedWidth(66);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QWidget* sliderLine(const QString& caption, StepSlider* slider, QLabel* value) {
    auto* line = new QWidget;
    auto* row = tightRow(line, 10);
    QLabel* label = lineLabel(caption);
    label->setFixedWidth(120);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(slider, 1, Qt::AlignVCenter);
    row->addWidget(value, 0, Qt::AlignVCenter);
    return line;
}

// The widget owns its effect, and setting null deletes it. A line that is already dimmed keeps its
// effect, so a different `dimmed` counts only after it has been enabled again.
void setLineEnabled(QWidget* line, bool enabled, qreal dimmed) {
    line->setEnabled(enabled);
    if (enabled) {
        line->setGraphicsEffect(nullptr);
    } else if (line->graphicsEffect() == nullptr) {
        auto* dim = new QGraphicsOpacityEffect;
        dim->setOpacity(dimmed);
        line->setGraphicsEffect(dim);
    }
}

}  // namespace zumbrel
