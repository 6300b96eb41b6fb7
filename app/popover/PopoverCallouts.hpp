#pragma once

#include <QtWidgets/QWidget>

#include <string>

#include "core/model/Profile.hpp"
#include "core/model/Provider.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

class AppModel;
class PlainButton;
class Updater;

// The popover's notices about accounts and the app, each a callout with one action that goes
// through the app model or the updater, and the dashed tile that adds an account. They show what
// they were given; the list holding them rebuilds them when the model changes.

// A tool's own login (its default setup) that no account tracks yet. "Add" opens the settings
// window's add sheet for that tool, with a name suggested by the e-mail filled in. The
// organization is not shown.
class DefaultLoginHint final : public QWidget {
public:
    DefaultLoginHint(AppModel& model, Provider provider, Account account, QWidget* parent = nullptr);

    Provider provider() const { return provider_; }
    PlainButton* add() const { return add_; }

private:
    Provider provider_;
    PlainButton* add_;
};

// The home folder is open to other users. "Copy Fix" copies the shell command that closes it,
// unless the model no longer sees the problem.
class HomePrivacyCallout final : public QWidget {
public:
    HomePrivacyCallout(AppModel& model, ZumbrelPaths::PrivacyIssue issue, QWidget* parent = nullptr);

    PlainButton* copyFix() const { return copyFix_; }

private:
    PlainButton* copyFix_;
};

// A newer version is on offer: "Update" starts the user's check with the update framework's own
// windows; the cross hides the notice until another version is offered.
class UpdateCallout final : public QWidget {
public:
    UpdateCallout(Updater& updater, const std::string& version, QWidget* parent = nullptr);

    PlainButton* update() const { return update_; }
    PlainButton* dismiss() const { return dismiss_; }

private:
    PlainButton* update_;
    PlainButton* dismiss_;
};

// A file of the home that can't be read: what that means until it reads again, then the store's
// sentence about it, which ends with the command that restores the previous version when there is
// one. The text can be selected, to copy the command.
class UnreadableFileCallout final : public QWidget {
public:
    enum class File { config, snapshots };

    UnreadableFileCallout(File file, const std::string& error, QWidget* parent = nullptr);

    File file() const { return file_; }

private:
    File file_;
};

// The dashed "Add Account" tile, the full width: opens the settings window's add sheet with
// nothing chosen.
class AddAccountButton final : public QWidget {
public:
    explicit AddAccountButton(AppModel& model, QWidget* parent = nullptr);

    PlainButton* button() const { return button_; }

private:
    PlainButton* button_;
};

}  // namespace zumbrel
