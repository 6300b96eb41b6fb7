#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/KeyedViews.hpp"
#include "app/kit/NextTurn.hpp"
#include "app/model/ProjectsViewModel.hpp"
#include "core/model/Mapping.hpp"
#include "core/model/Project.hpp"

class QAbstractButton;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace zumbrel {

class AppModel;
class ElidedText;
class PlainButton;

// One tool of one project: the tool's badge, the account a launch in the folder would use now as
// the face of a menu that changes the project's choice for the tool, and a button that starts the
// tool there. The launch button works only in a folder that exists and with an account to use.
// It follows its line in place: the menu stays open while its entries change.
class ToolLineView final : public QWidget {
public:
    ToolLineView(ProjectsViewModel::ToolLine line, bool enabled, std::function<void(const Mapping&)> onMap,
                 std::function<void()> onLaunch, std::function<void()> onEdit, QWidget* parent = nullptr);

    const ProjectsViewModel::ToolLine& line() const { return line_; }
    // Shows `line` of the same tool; `enabled` as when made.
    void setLine(ProjectsViewModel::ToolLine line, bool enabled);

    // The menu of choices and the button that opens it.
    QToolButton* mappingButton() const { return mappingButton_; }
    QMenu* mappingMenu() const { return mappingMenu_; }
    QAbstractButton* launchButton() const { return launchButton_; }
    // The parts of the menu's face: the padlock (null unless the tool is limited here), the
    // "auto →" text (null unless scoring chose the account) and the account's id.
    QWidget* lock() const { return line_.limited ? lock_ : nullptr; }
    ElidedText* autoText() const { return line_.viaAuto ? autoText_ : nullptr; }
    ElidedText* accountText() const { return accountText_; }

private:
    QWidget* makeFace();
    void showLine(bool enabled);
    void fillMenu();
    void paintSymbols();

    ProjectsViewModel::ToolLine line_;
    // Whether the folder exists, so that the line may launch.
    bool enabled_ = false;
    std::function<void(const Mapping&)> onMap_;
    std::function<void()> onLaunch_;
    std::function<void()> onEdit_;
    QToolButton* mappingButton_ = nullptr;
    QMenu* mappingMenu_ = nullptr;
    QAbstractButton* launchButton_ = nullptr;
    QWidget* lock_ = nullptr;
    ElidedText* autoText_ = nullptr;
    ElidedText* accountText_ = nullptr;
    // The menu's entries: Auto, one per account offered (in `menuIds_` order), and the count of
    // those kept out (null when none is).
    QAction* autoEntry_ = nullptr;
    std::vector<QAction*> optionEntries_;
    std::vector<ProfileID> menuIds_;
    QAction* editEntry_ = nullptr;
};

// One project: its name and path over a card of its tool lines, with a "…" menu that reveals the
// folder, copies its path or removes the project. The "…" shows only while the pointer is over the
// section (or `previewHover` is set), and keeps its place either way. Every action goes to the
// model, for the project as the section shows it when the action is taken.
//
// It follows its row in place: each tool keeps its line while it is shown, so a menu open on the
// section stays open while the row changes.
class ProjectSection final : public QWidget {
public:
    ProjectSection(AppModel& model, ProjectsViewModel::Row row, bool previewHover, QWidget* parent = nullptr);

    const ProjectsViewModel::Row& row() const { return row_; }
    // Shows `row` of the same project.
    void setRow(ProjectsViewModel::Row row, bool previewHover);
    bool hovering() const { return hovering_; }
    // Whether the "…" is drawn.
    bool showsMore() const { return hovering_ || previewHover_; }

    ElidedText* nameView() const { return name_; }
    ElidedText* pathView() const { return path_; }
    QToolButton* moreButton() const { return moreButton_; }
    QMenu* moreMenu() const { return moreMenu_; }
    QWidget* card() const { return card_; }
    const std::vector<ToolLineView*>& lines() const { return lines_->views(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeCard();
    void showRow();
    void setHovering(bool hovering);
    Project::Registration registration() const;

    AppModel& model_;
    ProjectsViewModel::Row row_;
    bool previewHover_;
    bool hovering_ = false;
    ElidedText* name_ = nullptr;
    ElidedText* path_ = nullptr;
    QToolButton* moreButton_ = nullptr;
    QMenu* moreMenu_ = nullptr;
    QAction* reveal_ = nullptr;
    QWidget* card_ = nullptr;
    std::optional<KeyedViews<Provider, ToolLineView>> lines_;
};

// The dashed "Add Folder" tile across the full width; a click runs `action`.
class AddFolderButton final : public QWidget {
public:
    explicit AddFolderButton(std::function<void()> action, QWidget* parent = nullptr);

    PlainButton* button() const { return button_; }

private:
    PlainButton* button_;
};

// The Projects tab: the registered project folders, each as a section, then the "Add Folder"
// tile; with no projects a short empty state comes first. `previewHover` draws the section of the
// project at that path as if the pointer were over it (pictures).
//
// It follows the model's project rows in place, at most once per turn of the event loop, and
// each time the tab appears (whether each folder exists is looked at again then): each project
// keeps its section while it is registered, moved as the order changes, so a menu open on one
// project stays open while usage data arrive or another project changes.
class ProjectsTab final : public QWidget {
public:
    explicit ProjectsTab(AppModel& model, std::optional<std::string> previewHover = std::nullopt,
                         QWidget* parent = nullptr);

    // The empty state; null while there are projects.
    QWidget* emptyState() const { return emptyState_; }
    const std::vector<ProjectSection*>& sections() const { return sections_.views(); }
    AddFolderButton* addFolder() const { return addFolder_; }

    // Brings the tab up to date with the model now, rather than on the next turn.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    std::optional<std::string> previewHover_;
    QVBoxLayout* column_;
    // The rows the sections show; none before the first update.
    std::optional<std::vector<ProjectsViewModel::Row>> shown_;
    QWidget* emptyState_ = nullptr;
    QWidget* sectionColumn_;
    KeyedViews<std::string, ProjectSection> sections_;
    AddFolderButton* addFolder_ = nullptr;
    NextTurn rebuildLater_;
};

}  // namespace zumbrel
