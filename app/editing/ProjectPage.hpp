#pragma once

#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

#include "app/platform/ColorScheme.hpp"

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace zumbrel {

class AppModel;
class ElidedText;
class ProjectEditorModel;
class ToolBlock;

// A push button drawn as its title in white on a rounded ground of the tone, a little deeper while
// pressed and faded while disabled: Save in violet, and the red of a destructive action.
class FilledButton : public QPushButton {
public:
    FilledButton(const QString& title, std::function<QColor(ColorScheme)> tone, const QFont& font,
                 QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor(ColorScheme)> tone_;
};

// The red push button of a destructive action, in semibold type.
class DestructiveButton final : public FilledButton {
public:
    explicit DestructiveButton(const QString& title, QWidget* parent = nullptr);
};

// One project's settings page: which folder it is, its name, one block per tool, the error line,
// and Remove, Cancel and Save. It keeps no state: every edit goes to the editor, and the title,
// path and placeholder show the project as it was stored when the page opened (a save that
// changes them also closes the page). Return saves, Escape cancels.
class ProjectPage final : public QWidget {
public:
    ProjectPage(AppModel& model, ProjectEditorModel& editor, bool scrollable, std::function<void()> onClose,
                QWidget* parent = nullptr);

    ProjectEditorModel& editor() const { return editor_; }

    // The parts, as tests reach them.
    QAbstractButton* backButton() const { return back_; }
    ElidedText* titleText() const { return title_; }
    ElidedText* pathText() const { return path_; }
    QAbstractButton* revealButton() const { return reveal_; }
    QLineEdit* nameField() const { return nameField_; }
    const std::vector<ToolBlock*>& blocks() const { return blocks_; }
    QWidget* accountsGroup() const { return group_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

private:
    QWidget* header();
    QWidget* nameRow();
    QWidget* buttonRow();
    void refresh();
    void save();
    void remove();

    AppModel& model_;
    ProjectEditorModel& editor_;
    std::function<void()> onClose_;
    QAbstractButton* back_ = nullptr;
    ElidedText* title_ = nullptr;
    ElidedText* path_ = nullptr;
    QAbstractButton* reveal_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    std::vector<ToolBlock*> blocks_;
    QWidget* group_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace zumbrel
