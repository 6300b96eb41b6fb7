#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <span>

#include "app/kit/PaneControls.hpp"
#include "core/store/ZumbrelConfig.hpp"

class QLabel;
class QPushButton;

namespace zumbrel {

class AppModel;
class Glyph;
class RefusalLines;

// The settings page of polling: how often every account is checked, after how long a figure
// counts as stale, when the accounts were last measured, and a button that checks them all now.
// Keeps nothing of its own: it shows the model and writes each choice through `updateSettings`;
// a choice the store refuses is said under its menu.
class PollingPane final : public QWidget {
    Q_OBJECT

public:
    // The usual choices, in minutes.
    static constexpr std::array<int, 7> intervals{1, 2, 5, 10, 15, 30, 60};
    static constexpr std::array<int, 5> staleAfter{10, 15, 30, 60, 120};

    PollingPane(AppModel& model, QWidget* parent = nullptr) : PollingPane(model, true, parent) {}
    PollingPane(AppModel& model, bool scrollable, QWidget* parent = nullptr);

    // Minutes as words: whole hours as hours ("1 hour", "2 hours"), else minutes ("90 minutes").
    static QString label(int minutes);
    // The number of active accounts, hidden ones included: "0 accounts", "1 account".
    static QString accountsLine(const ZumbrelConfig& config);

    // A menu of `minutes` and the stored `selected` value, which is listed even when it is not
    // one of them; choosing an entry calls `set` with its minutes.
    static SettingsMenu* minutesMenu(std::span<const int> minutes, int selected, std::function<void(int)> set);
    // Brings such a menu to `minutes` and `selected`, touching it only when its entries or its
    // selection differ, and without telling its listeners.
    static void showMinutes(SettingsMenu& menu, std::span<const int> minutes, int selected);

    SettingsMenu* intervalMenu() const { return interval_; }
    SettingsMenu* staleMenu() const { return stale_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* lastCheckedLabel() const { return lastChecked_; }
    QLabel* accountsLabel() const { return accounts_; }
    // Whether the status dot shows a measurement (green) rather than none (grey).
    bool measured() const { return measured_; }
    // The lines under the two menus that say why a choice was refused.
    RefusalLines& refusals() const { return *refusals_; }
    QLabel* intervalRefusal() const { return intervalRefused_; }
    QLabel* staleRefusal() const { return staleRefused_; }

private:
    // Shows the model as it is now.
    void sync();
    // Writes a setting, then shows what was stored, also when the write failed and nothing changed;
    // a refusal shows on `refused`.
    void write(std::function<void(Settings&)> change, QLabel* refused);

    AppModel& model_;
    RefusalLines* refusals_;
    QLabel* intervalRefused_;
    QLabel* staleRefused_;
    SettingsMenu* interval_;
    SettingsMenu* stale_;
    Glyph* dot_;
    QLabel* lastChecked_;
    QLabel* accounts_;
    QPushButton* check_;
    bool measured_ = false;
};

}  // namespace zumbrel
