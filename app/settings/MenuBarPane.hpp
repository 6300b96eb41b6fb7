#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <array>

#include "app/kit/NextTurn.hpp"
#include "app/model/MenuBarViewModel.hpp"
#include "core/model/Settings.hpp"

class QLabel;

namespace zumbrel {

class AppModel;
class RefusalLines;

// A small light menu bar with the status item drawn as it would show `content`, whole, beside a
// sample clock: light whatever the app's colour scheme, 250 × 30.
class MenuBarPreview final : public QWidget {
public:
    static constexpr QSize barSize{250, 30};
    // The clock it shows, and the gap between the drawing, the clock and the ends.
    static constexpr const char* clock = "3:40 PM";
    static constexpr int gap = 12;

    explicit MenuBarPreview(MenuBarContent content, QWidget* parent = nullptr);

    const MenuBarContent& content() const { return content_; }
    // Redraws only when `content` differs from what is shown.
    void setContent(MenuBarContent content);

    QSize sizeHint() const override { return barSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MenuBarContent content_;
    // The status item's drawing, kept until the content or the screen's density changes.
    QImage drawing_;
};

// The settings page of what the status item shows: one row per mode, each with a radio mark, its
// title and detail, and a live preview of the status item in that mode. Keeps nothing of its own:
// the stored mode is the selected one, and a click writes its row's mode through `updateSettings`;
// a choice the store refuses is said under the rows.
class MenuBarPane final : public QWidget {
    Q_OBJECT

public:
    MenuBarPane(AppModel& model, QWidget* parent = nullptr) : MenuBarPane(model, true, parent) {}
    MenuBarPane(AppModel& model, bool scrollable, QWidget* parent = nullptr);

    // The row of `mode`, checked while its mode is the stored one, and its preview.
    QAbstractButton* option(Settings::MenuBarMode mode) const;
    MenuBarPreview* preview(Settings::MenuBarMode mode) const;
    // The line under the rows that says why a choice was refused.
    RefusalLines& refusals() const { return *refusals_; }
    QLabel* refusal() const { return refused_; }

private:
    struct Row {
        Settings::MenuBarMode mode = Settings::MenuBarMode::iconOnly;
        QAbstractButton* button = nullptr;
        MenuBarPreview* preview = nullptr;
    };

    // One choice: the radio mark, the title over the detail, and the preview.
    Row option(Settings::MenuBarMode mode, const QString& title, const QString& detail);
    // Marks the stored mode's row.
    void showSelection();
    // Recomputes the three previews.
    void showPreviews();

    AppModel& model_;
    RefusalLines* refusals_;
    QLabel* refused_;
    std::array<Row, 3> rows_;
    NextTurn previews_;
};

}  // namespace zumbrel
