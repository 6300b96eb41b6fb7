/*
 * Keeps a draft of one project's name, rules and pins beside the project as last read, and saves
 * the differences. `make` reads config.json and fills the draft; the setters then change it, and
 * the derived methods compare it with `original_` to tell what a save would write. `save` settles
 * those values first and hands copies to a job, which checks them against the config as it is then
 * and refuses what was changed elsewhere. The job's outcome returns through `whileBusy`, and the
 * project read back becomes the new baseline. While `busy_` is set, `save` and `remove` answer
 * false at once.
 */
#include "app/model/ProjectEditorModel.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/model/Jobs.hpp"
#include "app/model/Observed.hpp"
#include "app/model/Percent.hpp"
#include "core/projects/ProjectRegistry.hpp"
#include "core/store/ConfigStore.hpp"

namespace zumbrel {
namespace {

// What a job that writes config.json gives back: the refusal's sentence, or the project as stored
// afterwards (none when it couldn't be read back).
struct Outcome {
    // This alone decides success: an outcome without an error counts as saved even when `stored`
    // is empty.
    std::optional<std::string> error;
    std::optional<Project> stored;
};

// The first match wins, so a profile both pending and hidden reads "not logged in". A missing
// snapshot and a snapshot without a window both give "no data".
std::string detailOf(const Profile& profile, const ProjectEditorModel::Snapshots& snapshots) {
    if (profile.state == ProfileState::pending) return "not logged in";
    if (profile.hidden) return "hidden";
    const auto snapshot = snapshots.find(profile.id);
    if (snapshot == snapshots.end()) return "no data";
    const auto window = tightest(snapshot->second.windows);
    if (!window) return "no data";
    return std::to_string(percent::left(window->usedFraction)) + "%";
}

// A project without an entry for the tool reads as auto, so a missing entry and auto compare
// equal. Saving depends on this, since it clears a pin by erasing its entry.
Mapping mappingOf(const Project& project, Provider tool) { return project.mappingFor(tool).value_or(Mapping::makeAuto()); }

// The project stored at `path`, read without the lock; none when it can't be read.
std::optional<Project> storedAt(const ZumbrelPaths& paths, const std::string& path) {
    // The save has already succeeded when this runs, so a failed read must not turn it into an
    // error; the model then keeps its old baseline.
    try {
        const ZumbrelConfig config = ConfigStore(paths).load();
        const auto found = std::find_if(config.projects.begin(), config.projects.end(),
                                        [&](const Project& p) { return p.path == path; });
        if (found != config.projects.end()) return *found;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

ProjectEditorModel::Choice ProjectEditorModel::Choice::of(const Rule& rule) {
    switch (rule.kind()) {
        case Rule::Kind::all: return all();
        case Rule::Kind::only: return only(*rule.profiles());
        case Rule::Kind::off: break;
    }
    return off();
}

// The inverse of `of`. An `only` choice with no profiles passes through unchanged; `canSave` is
// what holds it back.
Rule ProjectEditorModel::Choice::rule() const {
    switch (kind) {
        case Kind::all: return Rule::all();
        case Kind::only: return Rule::only(profiles);
        case Kind::off: break;
    }
    return Rule::off();
}

// Gives null when config.json can't be read or no longer holds this registration.
std::unique_ptr<ProjectEditorModel> ProjectEditorModel::make(const Project::Registration& registration,
                                                             const ZumbrelPaths& paths, const Snapshots& snapshots) {
    ZumbrelConfig config;
    try {
        config = ConfigStore(paths).load();
    } catch (const std::exception&) {
        return nullptr;
    }
    const auto project = std::find_if(config.projects.begin(), config.projects.end(), [&](const Project& p) {
        // The path alone is not enough: a folder removed and added again has the same path but
        // another `addedAt`, and must not be edited through the old page.
        return p.path == registration.path && p.addedAt == registration.addedAt;
    });
    if (project == config.projects.end()) return nullptr;

    // The creation times tell a profile from a later one with the same ID; `save` compares them
    // before it newly allows or pins a profile.
    std::map<ProfileID, Time> seen;
    for (const Profile& profile : config.profiles) seen.insert_or_assign(profile.id, profile.createdAt);
    std::unique_ptr<ProjectEditorModel> model(new ProjectEditorModel(registration, paths, *project, std::move(seen)));
    for (const Provider tool : tools) {
        // The lookup creates an entry even for a tool without profiles, which `pinOptions` needs
        // because it reads with `at`. Pending and hidden profiles are listed too, but can't be
        // pinned.
        std::vector<Account>& listed = model->accounts_[tool];
        for (const Profile& profile : config.profiles)
            if (profile.provider == tool)
                listed.push_back({profile.id, detailOf(profile, snapshots),
                                  profile.state == ProfileState::active && !profile.hidden});
    }
    return model;
}

// The name field starts with the display name, so a project without a stored name still shows one;
// `draftName` turns it back into none. `original_` must be initialised before `name_`, which reads
// it.
ProjectEditorModel::ProjectEditorModel(Project::Registration registration, ZumbrelPaths paths, Project original,
                                       std::map<ProfileID, Time> seen)
    : registration_(std::move(registration)),
      paths_(std::move(paths)),
      original_(std::move(original)),
      seen_(std::move(seen)),
      name_(original_.displayName()) {
    // Each tool gets a pin here, because `setPin` and `effectivePin` use `at`, which throws for a
    // missing key.
    for (const Provider tool : tools) {
        choices_.insert_or_assign(tool, Choice::of(original_.ruleFor(tool)));
        pins_.insert_or_assign(tool, mappingOf(original_, tool));
    }
}

void ProjectEditorModel::setName(std::string name) {
    assignObserved(name_, std::move(name), [this] { emit nameChanged(); });
}

void ProjectEditorModel::setPin(Provider tool, Mapping pin) {
    if (pins_.at(tool) == pin) return;
    pins_.insert_or_assign(tool, std::move(pin));
    emit pinsChanged();
}

void ProjectEditorModel::setError(std::optional<std::string> error) {
    assignObserved(error_, std::move(error), [this] { emit errorChanged(); });
}

void ProjectEditorModel::setBusy(bool busy) {
    assignObserved(busy_, busy, [this] { emit busyChanged(); });
}

// Moves the baseline and leaves the draft alone, so an edit made while a save ran still counts as
// a change afterwards.
void ProjectEditorModel::setOriginal(Project original) {
    assignObserved(original_, std::move(original), [this] { emit originalChanged(); });
}

ProjectEditorModel::Choice ProjectEditorModel::choice(Provider tool) const {
    const auto found = choices_.find(tool);
    return found == choices_.end() ? Choice::all() : found->second;
}

// An untouched choice gives back the baseline rule itself rather than one rebuilt from the choice,
// so a tool the user left alone can't appear changed.
Rule ProjectEditorModel::savedRule(Provider tool) const {
    const Rule baseline = original_.ruleFor(tool);
    const Choice current = choice(tool);
    return current == Choice::of(baseline) ? baseline : current.rule();
}

void ProjectEditorModel::setKind(Choice::Kind kind, Provider tool) {
    Choice next;
    switch (kind) {
        case Choice::Kind::all: next = Choice::all(); break;
        case Choice::Kind::off: next = Choice::off(); break;
        case Choice::Kind::only:
            // Choosing `only` again must keep the profiles already ticked; going on would reset
            // the set.
            if (choice(tool).kind == Choice::Kind::only) return;
            // Starting from the pinned profile keeps the pin allowed: with a pin to "claude-work",
            // switching from all to only gives {claude-work}. Without a pin the set starts empty,
            // and saving waits for a tick.
            if (const ProfileID* pinned = pins_.at(tool).profile())
                next = Choice::only({*pinned});
            else
                next = Choice::only({});
            break;
    }
    if (choice(tool) == next) return;
    choices_.insert_or_assign(tool, std::move(next));
    emit choicesChanged();
}

void ProjectEditorModel::toggle(const ProfileID& id, Provider tool) {
    Choice current = choice(tool);
    if (current.kind != Choice::Kind::only) return;
    // `erase` returns 0 when the ID wasn't in the set, and then it is added. Removing the last one
    // is allowed here.
    if (!current.profiles.erase(id)) current.profiles.insert(id);
    choices_.insert_or_assign(tool, std::move(current));
    emit choicesChanged();
}

// Follows the draft's rule, not the stored one, so the options change before anything is saved.
std::vector<ProfileID> ProjectEditorModel::pinOptions(Provider tool) const {
    const Rule allowed = choice(tool).rule();
    std::vector<ProfileID> options;
    for (const Account& account : accounts_.at(tool))
        if (account.pinnable && allowed.allows(account.id)) options.push_back(account.id);
    return options;
}

// A pin the draft's rule forbids counts as auto but stays in `pins_`. Pin "claude-work" and choose
// off: the result is auto; choose all again and the pin is back.
Mapping ProjectEditorModel::effectivePin(Provider tool) const {
    const Mapping& pin = pins_.at(tool);
    if (const ProfileID* pinned = pin.profile(); pinned && choice(tool).rule().allows(*pinned)) return pin;
    return Mapping::makeAuto();
}

std::optional<std::string> ProjectEditorModel::pinNote(Provider tool) const {
    const ProfileID* pinned = pins_.at(tool).profile();
    if (pinned == nullptr || !effectivePin(tool).isAuto()) return std::nullopt;
    return "The pin to " + pinned->rawValue + " will be cleared: it isn't allowed here.";
}

std::string ProjectEditorModel::folderName() const {
    Project unnamed = original_;
    unnamed.name.reset();
    return unnamed.displayName();
}

// In a folder "site" without a stored name, the untouched field "site" gives none and so no
// change. With "Shop" stored, typing "site" gives "site" as an explicit name, while a blank field
// gives none and clears "Shop".
std::optional<std::string> ProjectEditorModel::draftName() const {
    std::string trimmed;
    try {
        trimmed = ProjectRegistry::validName(name_);
    } catch (const ProjectError& refused) {
        if (refused.problem() == ProjectError::blankName()) return std::nullopt;
        return name_;  // refused by the save, before anything is written
    }
    if (trimmed == folderName() && !original_.name) return std::nullopt;
    return trimmed;
}

// Compares the effective pin, so a rule edit that rules out the stored pin shows up as a pin
// change too.
bool ProjectEditorModel::hasChanges() const {
    if (draftName() != original_.name) return true;
    return std::any_of(tools.begin(), tools.end(), [this](Provider tool) {
        return savedRule(tool) != original_.ruleFor(tool) || effectivePin(tool) != mappingOf(original_, tool);
    });
}

bool ProjectEditorModel::canSave() const {
    const bool emptySet = std::any_of(tools.begin(), tools.end(), [this](Provider tool) {
        const Choice current = choice(tool);
        return current.kind == Choice::Kind::only && current.profiles.empty();
    });
    return !emptySet && hasChanges();
}

template <class Work, class Apply>
QFuture<bool> ProjectEditorModel::whileBusy(Work&& work, Apply&& apply) {
    // Set before the job starts, so a second call on the GUI thread already finds the model busy.
    // It is cleared before the error or the result is applied, and `apply` is skipped on a
    // refusal.
    setBusy(true);
    return onGuiThread(this, runSerialJob(std::forward<Work>(work)),
                       [this, apply = std::forward<Apply>(apply)](Outcome outcome) {
                           setBusy(false);
                           if (outcome.error) {
                               setError(std::move(outcome.error));
                               return false;
                           }
                           apply(std::move(outcome.stored));
                           return true;
                       });
}

QFuture<bool> ProjectEditorModel::save() {
    if (busy_) return QtFuture::makeReadyFuture(false);
    // Everything the update compares and writes, as it is now.
    const Project original = original_;
    const std::map<ProfileID, Time> seen = seen_;
    const std::optional<std::string> name = draftName();
    std::map<Provider, Rule> rules;
    std::map<Provider, Mapping> pins;
    for (const Provider tool : tools) {
        rules.insert_or_assign(tool, savedRule(tool));
        pins.insert_or_assign(tool, effectivePin(tool));
    }
    // `draftName` passes a refused name through as typed; checking it here shows the reason
    // without starting a job.
    if (name) {
        try {
            ProjectRegistry::validName(*name);
        } catch (const ProjectError& refused) {
            setError(refused.what());
            return QtFuture::makeReadyFuture(false);
        }
    }

    // Captures copies and not `this`, since the draft can change while the job runs.
    auto work = [paths = paths_, original, seen, name, rules, pins]() -> Outcome {
        try {
            ConfigStore(paths).update([&](ZumbrelConfig& config) {
                const auto changedElsewhere = [&] { return ProjectError::changedElsewhere(original.path); };
                // A profile newly allowed or pinned must be the one the page showed.
                const auto asShown = [&](const ProfileID& id) {
                    // An ID unknown both then and now passes, as nothing about it changed. One
                    // that appeared, vanished or was created anew since the page was opened is
                    // refused.
                    const auto now = config.profile(id);
                    const auto then = seen.find(id);
                    if (!now && then == seen.end()) return;
                    if (!now || then == seen.end() || now->createdAt != then->second) throw changedElsewhere();
                };
                const auto stored = std::find_if(config.projects.begin(), config.projects.end(),
                                                 [&](const Project& p) { return p.path == original.path; });
                if (stored == config.projects.end() || stored->addedAt != original.addedAt) throw changedElsewhere();
                // The edits go to a copy that replaces the entry at the end, so a refusal halfway
                // leaves the entry as it was.
                Project project = *stored;
                // A field is compared and written just when the user changed it. If the name was
                // changed elsewhere and the user changed a pin, the save succeeds and keeps the
                // other name.
                if (name != original.name) {
                    if (project.name != original.name) throw changedElsewhere();
                    project.name = name;
                }
                for (const Provider tool : tools) {
                    const Rule baseline = original.ruleFor(tool);
                    const Rule& rule = rules.at(tool);
                    if (rule != baseline) {
                        if (project.ruleFor(tool) != baseline) throw changedElsewhere();
                        if (const auto* listed = rule.profiles()) {
                            // Profiles the old rule already listed are not checked again, so one
                            // deleted since doesn't block an unrelated edit. When the old rule had
                            // no list, each ID counts as new.
                            const auto* before = baseline.profiles();
                            for (const ProfileID& id : *listed)
                                if (before == nullptr || !before->contains(id)) asShown(id);
                        }
                        // A rule of all is stored as no entry.
                        if (rule.kind() == Rule::Kind::all)
                            project.rules.erase(tool);
                        else
                            project.rules.insert_or_assign(tool, rule);
                    }
                    const Mapping baselinePin = mappingOf(original, tool);
                    const Mapping& pin = pins.at(tool);
                    if (pin != baselinePin) {
                        if (mappingOf(project, tool) != baselinePin) throw changedElsewhere();
                        if (const ProfileID* pinned = pin.profile()) {
                            asShown(*pinned);
                            // Runs after the tool's rule was applied to `project`, so the pin is
                            // checked against the rule saved with it.
                            ProjectRegistry::checkPin(config, *pinned, tool, project);
                            project.mapping.insert_or_assign(tool, pin);
                        } else {
                            project.mapping.erase(tool);
                        }
                    }
                    // A pin the stored rule doesn't allow goes, whoever stored it.
                    if (const auto kept = project.mappingFor(tool);
                        kept && kept->profile() && !project.ruleFor(tool).allows(*kept->profile()))
                        project.mapping.erase(tool);
                }
                *stored = std::move(project);
            });
        } catch (const std::exception& refused) {
            return {refused.what(), std::nullopt};
        }
        // Reads the project back instead of reusing the draft, so the new baseline includes what
        // others changed in fields this save left alone.
        return {std::nullopt, storedAt(paths, original.path)};
    };
    return whileBusy(std::move(work), [this](std::optional<Project> stored) {
        setError(std::nullopt);
        if (stored) setOriginal(std::move(*stored));
    });
}

// Removes by the registration the page was opened with. Success has nothing to read back, so the
// draft and its baseline stay as they are.
QFuture<bool> ProjectEditorModel::remove() {
    if (busy_) return QtFuture::makeReadyFuture(false);
    auto work = [paths = paths_, registration = registration_]() -> Outcome {
        try {
            ProjectRegistry(paths, [] { return systemNow(); }).remove(registration);
        } catch (const std::exception& refused) {
            return {refused.what(), std::nullopt};
        }
        return {};
    };
    return whileBusy(std::move(work), [](std::optional<Project>) {});
}

}  // namespace zumbrel
