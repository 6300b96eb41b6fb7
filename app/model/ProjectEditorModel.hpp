#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/Jobs.hpp"
#include "core/model/Mapping.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Project.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Rule.hpp"
#include "core/model/Usage.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The working copy behind one project's page: its name, and per tool which accounts the project
// allows and which one a launch there uses. It reads config.json itself when made; a save writes
// every change in one locked update that refuses, as a whole, when a value the user changed was
// changed elsewhere since the page was opened.
//
// Lives on the GUI thread; saving and removing wait on the configuration lock, so they run as jobs
// and `busy` holds while one does. Each observed member emits its signal only when it changes.
class ProjectEditorModel final : public QObject {
    Q_OBJECT

public:
    using Snapshots = std::map<ProfileID, UsageSnapshot>;

    // One of a tool's profiles as the page lists it.
    struct Account {
        ProfileID id;
        std::string detail;  // "not logged in", "hidden", "no data" or the share left, "38%"
        bool pinnable = false;  // active and shown
        bool operator==(const Account&) const = default;
    };

    // A tool's rule as the page edits it: a rule without the off reason.
    struct Choice {
        enum class Kind { all, only, off };
        Kind kind = Kind::all;
        std::set<ProfileID> profiles;  // only for `only`

        static Choice all() { return {Kind::all, {}}; }
        static Choice only(std::set<ProfileID> profiles) { return {Kind::only, std::move(profiles)}; }
        static Choice off() { return {Kind::off, {}}; }
        static Choice of(const Rule& rule);
        // The rule that stands for the choice: off has no reason.
        Rule rule() const;
        bool operator==(const Choice&) const = default;
    };

    // Every tool, in the order of every per-tool step.
    static constexpr std::array<Provider, 3> tools = provider::allCases;

    // The model of the project registered as `registration`, or none when config.json can't be
    // read or holds no such project.
    static std::unique_ptr<ProjectEditorModel> make(const Project::Registration& registration,
                                                    const ZumbrelPaths& paths, const Snapshots& snapshots);

    const Project::Registration& registration() const { return registration_; }
    const ZumbrelPaths& paths() const { return paths_; }
    // The creation time of every profile when the model was made.
    const std::map<ProfileID, Time>& seen() const { return seen_; }

    // ---- Observed -----------------------------------------------------------------------------
    // The project as stored when made, then as stored after each successful save.
    const Project& original() const { return original_; }
    const std::map<Provider, std::vector<Account>>& accounts() const { return accounts_; }
    const std::string& name() const { return name_; }
    void setName(std::string name);
    const std::map<Provider, Choice>& choices() const { return choices_; }
    const std::map<Provider, Mapping>& pins() const { return pins_; }
    void setPin(Provider tool, Mapping pin);
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    // A save or a removal is under way; both, and saving again, do nothing meanwhile.
    bool busy() const { return busy_; }

    // ---- Derived ------------------------------------------------------------------------------
    // The last component of the folder's path: what shows when no name is stored.
    std::string folderName() const;
    // The tool's choice; `all` without an entry.
    Choice choice(Provider tool) const;
    // The rule a save would store for the tool: the stored one itself while the choice still
    // matches it (so an off rule keeps its reason), else the choice's rule.
    Rule savedRule(Provider tool) const;
    // The pinnable accounts the choice allows, in the accounts' order.
    std::vector<ProfileID> pinOptions(Provider tool) const;
    // The pin a save would store: the user's pin while the choice allows it, else auto.
    Mapping effectivePin(Provider tool) const;
    // Said while the user's pin will be dropped because the choice doesn't allow it.
    std::optional<std::string> pinNote(Provider tool) const;
    bool hasChanges() const;
    // Changes to save, and no tool limited to an empty set.
    bool canSave() const;

    // ---- Actions ------------------------------------------------------------------------------
    void setKind(Choice::Kind kind, Provider tool);
    // Adds the account to the tool's set, or takes it out; only while the choice is `only`.
    void toggle(const ProfileID& id, Provider tool);
    // Writes the changes. Gives true when they are stored (then `original` is the stored project
    // and `error` is none), false when refused, with the reason in `error`. A refused name never
    // reaches the file; does nothing (false) while busy.
    QFuture<bool> save();
    // Takes the project out of config.json, while it is still the registration shown. Gives true
    // when it is gone, false with the reason in `error`; does nothing (false) while busy.
    QFuture<bool> remove();

signals:
    void originalChanged();
    void accountsChanged();
    void nameChanged();
    void choicesChanged();
    void pinsChanged();
    void errorChanged();
    void busyChanged();

private:
    ProjectEditorModel(Project::Registration registration, ZumbrelPaths paths, Project original,
                       std::map<ProfileID, Time> seen);

    // The name a save would store: none keeps the folder's name.
    std::optional<std::string> draftName() const;
    void setBusy(bool busy);
    void setOriginal(Project original);
    // Runs as a job while busy; `apply` takes the outcome on the GUI thread.
    template <class Work, class Apply>
    QFuture<bool> whileBusy(Work&& work, Apply&& apply);

    Project::Registration registration_;
    ZumbrelPaths paths_;
    Project original_;
    std::map<ProfileID, Time> seen_;
    std::map<Provider, std::vector<Account>> accounts_;
    std::string name_;
    std::map<Provider, Choice> choices_;
    std::map<Provider, Mapping> pins_;
    std::optional<std::string> error_;
    bool busy_ = false;
    // Last: a save or removal under way has ended before the rest goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
