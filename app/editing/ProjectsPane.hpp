#pragma once

#include <QtWidgets/QWidget>

#include <optional>
#include <string>
#include <vector>

#include "app/kit/KeyedViews.hpp"
#include "core/model/Project.hpp"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace zumbrel {

class AppModel;
class ProjectEditorModel;
class RefusalLines;
class ProjectListRow;
class ProjectPage;

// Settings > Projects: the registered folders, "+ Add Folder", and one project's page in place of
// the list while it is open. The page's editor lives as long as the page. A request for a
// project's page (AppModel::projectPageRequest) is taken when it is set and when the pane is
// first shown; one for a project that can't be opened shows the list. A folder the store refuses
// to add is said under the header, a removal it refuses under the list.
//
// The list follows the model in place: each project keeps its row while it is registered, so an
// open menu or a tooltip stays while usage data arrive or another project changes.
class ProjectsPane final : public QWidget {
public:
    ProjectsPane(AppModel& model, bool scrollable = true,
                 std::optional<Project::Registration> openOn = std::nullopt, QWidget* parent = nullptr);

    // The open page and its editor; null while the list shows.
    ProjectPage* page() const { return page_; }
    ProjectEditorModel* editor() const { return editor_; }
    QWidget* list() const { return list_; }
    QAbstractButton* addButton() const { return add_; }
    const std::vector<ProjectListRow*>& rows() const { return rows_.views(); }
    // The empty list's text; null while there are projects.
    QWidget* emptyText() const { return empty_; }
    // The lines that say why adding folders, or removing a project, was refused.
    RefusalLines& refusals() const { return *refusals_; }
    QLabel* addRefusal() const { return addRefused_; }
    QLabel* listRefusal() const { return listRefused_; }

    // Opens the project's page, or the list when it can't be opened.
    void open(const Project::Registration& registration);
    void closePage();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateRows();
    void takeRequest();

    AppModel& model_;
    bool scrollable_;
    RefusalLines* refusals_;
    QLabel* addRefused_;
    QLabel* listRefused_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* list_ = nullptr;
    QAbstractButton* add_ = nullptr;
    QWidget* group_ = nullptr;
    QWidget* empty_ = nullptr;
    KeyedViews<std::string, ProjectListRow> rows_;
    ProjectEditorModel* editor_ = nullptr;
    ProjectPage* page_ = nullptr;
};

}  // namespace zumbrel
