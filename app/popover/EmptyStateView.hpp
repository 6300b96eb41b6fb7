#pragma once

#include <QtWidgets/QWidget>

#include <string>
#include <variant>
#include <vector>

#include "app/kit/NextTurn.hpp"
#include "app/popover/UsageNoticeMaker.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Provider.hpp"
#include "core/store/ZumbrelPaths.hpp"

class QVBoxLayout;

namespace zumbrel {

class AppModel;

// What fills the Accounts tab while no account is shown: a picture of people, "No accounts yet",
// then the notices of the accounts list around the first-run command: the tools' own logins not
// yet tracked, a home folder open to others, the "Add Account" tile, the command block, and the
// update on offer. While the configuration can't be read, which accounts there are is unknown:
// the file's trouble takes the place of the picture and the title, and nothing offers to add an
// account. Rebuilt from the model when what it lists changes, at most once per turn of the event
// loop.
class EmptyStateView final : public QWidget {
    Q_OBJECT

public:
    // One thing the empty state lists.
    struct Item {
        struct DefaultLogin {
            Provider provider;
            Account account;
            bool operator==(const DefaultLogin&) const = default;
        };
        struct UsageNotice {
            bool operator==(const UsageNotice&) const = default;
        };
        struct Privacy {
            ZumbrelPaths::PrivacyIssue issue;
            bool operator==(const Privacy&) const = default;
        };
        struct Update {
            std::string version;
            bool operator==(const Update&) const = default;
        };
        struct AddAccount {
            bool operator==(const AddAccount&) const = default;
        };
        struct Command {
            bool operator==(const Command&) const = default;
        };
        struct ConfigUnreadable {
            std::string error;
            bool operator==(const ConfigUnreadable&) const = default;
        };

        std::variant<DefaultLogin, UsageNotice, Privacy, Update, AddAccount, Command, ConfigUnreadable> value;

        // "login-" and the tool's raw value, "usage", "privacy", "update", "add", "command" or
        // "config".
        std::string id() const;
        bool operator==(const Item&) const = default;
    };

    // In order: the untracked logins as the model lists them, the usage-sharing notice while it
    // is due (and there is a maker for it), the privacy warning when there is one, the "Add
    // Account" tile and the command block, then the update on offer. While the configuration
    // can't be read, the list begins with why, and has no logins, tile or command.
    static std::vector<Item> items(AppModel& model, const UsageNoticeMaker& makeUsageNotice = {});

    explicit EmptyStateView(AppModel& model, UsageNoticeMaker makeUsageNotice = {}, QWidget* parent = nullptr);

    // The views of the items, top to bottom.
    const std::vector<QWidget*>& itemViews() const { return itemViews_; }

    // Builds the list from the model now, rather than on the next turn of the event loop.
    void rebuild();

    // The picture and "No accounts yet", hidden while the configuration can't be read.
    QWidget* header() const { return header_; }

private:
    AppModel& model_;
    UsageNoticeMaker makeUsageNotice_;
    QVBoxLayout* column_;
    QWidget* header_;
    std::vector<QWidget*> itemViews_;
    NextTurn rebuildLater_;
};

}  // namespace zumbrel
