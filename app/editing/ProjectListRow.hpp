#pragma once

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/kit/KeyedViews.hpp"
#include "app/model/ProjectsViewModel.hpp"

class QMenu;
class QToolButton;

namespace zumbrel {

class AppModel;
class Avatar;
class ElidedText;
class FolderTile;

// One project in the projects pane: its folder tile, name and path, the tools it allows, and a
// "···" menu to edit, reveal, copy its path or remove it. A click anywhere but on the menu, Return
// or Space edits it; for assistive technology it is a button whose action is "Edit". The menu's
// entries act on the project as the row shows it when they are chosen.
//
// It follows its row in place, so its open menu and a tooltip shown over it stay while the row
// changes.
class ProjectListRow final : public QWidget {
public:
    ProjectListRow(AppModel& model, ProjectsViewModel::Row row, std::function<void()> onEdit,
                   QWidget* parent = nullptr);

    const ProjectsViewModel::Row& row() const { return row_; }
    // Shows `row` of the same project.
    void setRow(ProjectsViewModel::Row row);
    bool hovered() const { return hovered_; }
    void edit() const;

    // A tool avatar's tooltip: the tool, the accounts it allows here and the one launches use.
    QString help(Provider tool, bool limited) const;
    // Told of each removal from the menu once it went to the model: how it ends, with the sentence
    // it was refused with, if any.
    void onRemoving(std::function<void(const QFuture<std::optional<std::string>>&)> removing) {
        removing_ = std::move(removing);
    }

    // The parts, as tests reach them.
    FolderTile* tile() const { return tile_; }
    ElidedText* nameText() const { return name_; }
    ElidedText* pathText() const { return path_; }
    QWidget* toolStrip() const { return strip_; }
    QList<QWidget*> toolAvatars() const;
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
    void showRow();
    void showTools();

    AppModel& model_;
    ProjectsViewModel::Row row_;
    std::function<void()> onEdit_;
    std::function<void(const QFuture<std::optional<std::string>>&)> removing_;
    bool hovered_ = false;
    FolderTile* tile_ = nullptr;
    ElidedText* name_ = nullptr;
    ElidedText* path_ = nullptr;
    QWidget* strip_ = nullptr;
    std::optional<KeyedViews<Provider, Avatar>> avatars_;
    QToolButton* more_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* reveal_ = nullptr;
};

}  // namespace zumbrel
