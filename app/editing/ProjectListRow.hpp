#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>

#include "app/model/ProjectsViewModel.hpp"

class QMenu;
class QToolButton;

namespace zumbrel {

class AppModel;
class ElidedText;
class FolderTile;

// One project in the projects pane: its folder tile, name and path, the tools it allows, and a
// "···" menu to edit, reveal, copy its path or remove it. A click anywhere but on the menu, Return
// or Space edits it; for assistive technology it is a button whose action is "Edit".
class ProjectListRow final : public QWidget {
public:
    ProjectListRow(AppModel& model, ProjectsViewModel::Row row, std::function<void()> onEdit,
                   QWidget* parent = nullptr);

    const ProjectsViewModel::Row& row() const { return row_; }
    bool hovered() const { return hovered_; }
    void edit() const;

    // A tool avatar's tooltip: the tool, the accounts it allows here and the one launches use.
    QString help(Provider tool, bool limited) const;

    // The parts, as tests reach them.
    FolderTile* tile() const { return tile_; }
    ElidedText* nameText() const { return name_; }
    ElidedText* pathText() const { return path_; }
    QWidget* toolStrip() const { return strip_; }
    const QList<QWidget*>& toolAvatars() const { return avatars_; }
    QToolButton* moreButton() const { return more_; }
    QMenu* moreMenu() const { return menu_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeStrip();
    QToolButton* makeMore();

    AppModel& model_;
    ProjectsViewModel::Row row_;
    std::function<void()> onEdit_;
    bool hovered_ = false;
    FolderTile* tile_ = nullptr;
    ElidedText* name_ = nullptr;
    ElidedText* path_ = nullptr;
    QWidget* strip_ = nullptr;
    QList<QWidget*> avatars_;
    QToolButton* more_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace zumbrel
