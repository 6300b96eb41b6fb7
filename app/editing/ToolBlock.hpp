#pragma once

#include <QtCore/QList>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <vector>

#include "app/model/ProjectEditorModel.hpp"

class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;

namespace zumbrel {

class Avatar;
class SegmentedControl;
class SegmentedStandIn;
class SettingsMenu;

// One tool's part of a project page: its mark and name, the rule control (all, only these, off),
// the accounts to tick while "Only these" is chosen, a line saying what the choice means with the
// "Launch with" menu, and the note when the pin will be cleared. It holds no state: it shows the
// editor's edits and changes them only through the editor.
class ToolBlock final : public QWidget {
public:
    ToolBlock(ProjectEditorModel& editor, Provider tool, QWidget* parent = nullptr);

    Provider tool() const { return tool_; }
    ProjectEditorModel::Choice choice() const { return editor_.choice(tool_); }
    const std::vector<ProjectEditorModel::Account>& accounts() const;

    // The parts, as tests reach them.
    SegmentedControl* ruleControl() const { return rule_; }
    // The name as shown: in the tertiary grey while the tool is off.
    QLabel* nameLabel() const { return name_->isHidden() ? greyName_ : name_; }
    bool avatarDimmed() const;
    const QList<QCheckBox*>& checkBoxes() const { return boxes_; }
    QWidget* accountList() const { return accountList_; }
    QLabel* footerLabel() const { return footerText_; }
    QWidget* footer() const { return footer_; }
    SettingsMenu* launchMenu() const { return launch_; }
    QLabel* offLabel() const { return offLine_; }
    QLabel* pinNoteLabel() const { return pinNote_; }

protected:
    bool event(QEvent* event) override;

private:
    QWidget* header();
    void buildAccounts();
    QWidget* footerRow();
    void refresh();
    void refreshMenu();

    ProjectEditorModel& editor_;
    Provider tool_;
    Avatar* avatar_ = nullptr;
    Avatar* dimmedAvatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* greyName_ = nullptr;
    SegmentedControl* rule_ = nullptr;
    QWidget* standInHolder_ = nullptr;
    SegmentedStandIn* standIn_ = nullptr;
    int standInShows_ = -2;
    QWidget* accountList_ = nullptr;
    QList<QCheckBox*> boxes_;
    QLabel* offLine_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* footerText_ = nullptr;
    SettingsMenu* launch_ = nullptr;
    std::vector<Mapping> launchItems_;  // the menu's mapping per entry; auto for the divider too
    QLabel* pinNote_ = nullptr;
};

}  // namespace zumbrel
