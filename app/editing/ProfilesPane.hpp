#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/Jobs.hpp"
#include "core/model/Profile.hpp"

class QDialog;
class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace zumbrel {

class AddProfileSheet;
class AppModel;
class RefusalLines;
class ProfileRow;
class ProfileSheetModel;

// The settings window's Profiles page: every profile grouped by tool, the add button, and every
// dialog of the page: the add and sign-in sheet, the rename dialog, the remove confirmation and
// the "Couldn't remove" message. It also serves the model's add request: it opens the add sheet
// preset with the request's tool and name, and closes its settings window once that sheet ends.
// A pin, hide, show or rename the store refuses is said under the profile's row.
//
// It follows the model in place: each profile keeps its row while it exists (an open menu or
// "Why?" popup stays open), rows come, go and move as the configuration changes.
class ProfilesPane final : public QWidget {
    Q_OBJECT

public:
    ProfilesPane(AppModel& model, bool scrollable, QWidget* parent = nullptr);
    // A sheet still open is cancelled; its model lives until that cancel has ended.
    ~ProfilesPane() override;

    // What the page shows now, for its tests.
    std::vector<ProfileRow*> rows() const;
    // The group titles shown, in order.
    QStringList groups() const;
    ProfileSheetModel* sheetModel() const { return sheet_.get(); }
    AddProfileSheet* sheet() const;
    QDialog* renameDialog() const { return renameDialog_; }
    QMessageBox* removeDialog() const { return removeDialog_; }
    QMessageBox* errorDialog() const { return errorDialog_; }
    QWidget* addButton() const { return addButton_; }
    // The migration callouts shown, by title.
    QStringList callouts() const;
    // The rows' lines that say why a change was refused.
    RefusalLines& refusals() const { return *refusals_; }

    // The page's dialogs, as the rows and the callouts open them.
    void openSheet(const std::optional<Profile>& relogin);
    void rename(const Profile& profile);
    void confirmRemove(const Profile& profile);
    // The "Couldn't remove" message with the removal's sentence.
    void showRemovalError(const std::string& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One tool's block: its title, the box of its rows, and the note or callout under the box.
    struct Group {
        Provider tool = Provider::claude;
        QWidget* view = nullptr;
        QWidget* box = nullptr;
        QVBoxLayout* rows = nullptr;
        std::map<ProfileID, ProfileRow*> rowsById;
        std::vector<ProfileRow*> order;
        std::vector<QWidget*> dividers;
        QVBoxLayout* under = nullptr;
        // The profile and the texts of the migration callout shown, if any.
        std::optional<std::tuple<ProfileID, std::string, std::string>> callout;
    };

    void update();
    void updateGroup(Group& group);
    Group makeGroup(Provider tool);
    // The profile with `id` as the configuration has it now.
    std::optional<Profile> current(const ProfileID& id) const;
    // The line under the row of `id` that says why its change was refused; null without a row.
    QLabel* refusalLineOf(const ProfileID& id) const;
    void serveRequest();
    void sheetClosed();

    AppModel& model_;
    RefusalLines* refusals_;
    QVBoxLayout* groups_ = nullptr;
    std::vector<Group> tools_;
    QWidget* addButton_ = nullptr;
    std::unique_ptr<ProfileSheetModel> sheet_;
    // The sheet goes with the settings window, which may go first.
    QPointer<AddProfileSheet> sheetView_;
    bool closeSettingsWhenAdded_ = false;
    bool shown_ = false;
    QDialog* renameDialog_ = nullptr;
    QMessageBox* removeDialog_ = nullptr;
    QMessageBox* errorDialog_ = nullptr;
    // Last: a rename under way has ended before the rest goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
