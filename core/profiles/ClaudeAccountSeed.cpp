/*
 * Builds a new version of one profile's JSON settings in memory, stages it in a file beside the
 * target and renames it into place. Preparing only reads: it returns a plan holding the new
 * content together with the bytes, identity, mode and owner found at that time. That plan is the
 * only state passed to the commit, which compares it with the file as it then stands. One entry
 * point runs prepare, stage and commit directly, with a hook before the commit; the other does so
 * under two locks and leaves the commit to a gate. Both turn a refusal or a failed stage into an
 * empty outcome.
 */
#include "core/profiles/ClaudeAccountSeed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "core/platform/Files.hpp"
#include "core/platform/Random.hpp"
#include "core/profiles/GitWorktree.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/TrustCandidates.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/support/Json.hpp"
#include "core/usage/PollLock.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

const std::string fileName = ".claude.json";
const std::string projectsKey = "projects";
const std::string trustKey = "hasTrustDialogAccepted";

// Drops the file type and keeps the rwx, setuid, setgid and sticky bits: 0100600 gives 0600. The
// plan and the commit both use this form, so their modes compare directly.
std::uint16_t permissionBits(const struct stat& status) {
    return static_cast<std::uint16_t>(status.st_mode & 07777);
}

// Missing bytes, excessive nesting, malformed JSON and a top level that is not an object all come
// out as none, so callers need a single test. Nesting is checked on the raw bytes, before a tree
// is built from them.
std::optional<ClaudeAccountSeed::Json> parseObject(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    try {
        if (json::nestsTooDeeply(*bytes)) return std::nullopt;
        auto value = ClaudeAccountSeed::Json::parse(*bytes);
        if (!value.is_object()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether the object's "projects" entry under `key` holds a JSON true for the trust key.
bool trusts(const ClaudeAccountSeed::Json& object, const std::string& key) {
    const auto projects = object.find(projectsKey);
    if (projects == object.end() || !projects->is_object()) return false;
    const auto entry = projects->find(key);
    if (entry == projects->end() || !entry->is_object()) return false;
    const auto trust = entry->find(trustKey);
    // The type test must come first, since get<bool>() throws on another type. A string "true" or
    // the number 1 therefore counts as no trust.
    return trust != entry->end() && trust->is_boolean() && trust->get<bool>();
}

// Pretty-printed with the keys in their order and "/" written as "\/". A "/" only ever occurs
// inside strings, where both spellings mean the same.
std::string serialised(const ClaudeAccountSeed::Json& object) {
    // The strict handler makes dump throw on text that is not valid UTF-8 instead of altering it;
    // prepare() then gives no plan.
    const std::string text = object.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict);
    std::string out;
    // Leaves room for one escape in sixteen characters, so 1600 characters reserve 1700. With more
    // slashes the string simply grows.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

void writeAll(int fd, const std::string& bytes, const fs::path& path) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked: if 4 of 10 go out, the next round starts at the
        // fifth with 6 left.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("write", path, errno);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

const std::vector<std::string>& ClaudeAccountSeed::onboardingKeys() {
    static const std::vector<std::string> keys = {"hasCompletedOnboarding", "lastOnboardingVersion"};
    return keys;
}

ClaudeAccountSeed::ClaudeAccountSeed(ZumbrelPaths paths, fs::path realHome)
    : ClaudeAccountSeed(std::move(paths), std::move(realHome), [](const fs::path& path) -> std::optional<std::string> {
          auto snapshot = files::snapshotRegularFile(path);
          if (!snapshot) return std::nullopt;
          return std::move(snapshot->bytes);
      }) {}

ClaudeAccountSeed::ClaudeAccountSeed(ZumbrelPaths paths, fs::path realHome, ReadSource readSource, Stage stage)
    : paths_(std::move(paths)),
      realHome_(std::move(realHome)),
      readSource_(std::move(readSource)),
      stage_(std::move(stage)) {}

// The type is checked before the reader runs, so a link or a pipe is refused whatever an injected
// reader would do with it.
std::optional<std::string> ClaudeAccountSeed::regularFile(const fs::path& path) const {
    const auto status = files::lstatOf(path);
    if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
    return readSource_(path);
}

std::optional<ClaudeAccountSeed::Plan> ClaudeAccountSeed::prepare(const Profile& profile,
                                                                  const std::optional<Trust>& trust) const {
    if (profile.provider != Provider::claude) return std::nullopt;
    const auto folder = paths_.ownedFolder(profile);
    if (!folder || !paths_.isProvablyPrivate()) return std::nullopt;

    Plan plan;
    plan.file = *folder / fileName;
    // Identity is recorded before the content is read. If the file is replaced between the two,
    // the plan holds the old inode with the new bytes, and commit() refuses it.
    const auto status = files::lstatOf(plan.file);
    if (!status) return std::nullopt;
    plan.device = status->st_dev;
    plan.inode = status->st_ino;
    plan.mode = permissionBits(*status);
    plan.owner = Owner{status->st_uid, status->st_gid};
    // The staged file takes over only mode and owner, so a target with such an entry is turned
    // away rather than replaced.
    if (ZumbrelPaths::hasAllowEntry(plan.file)) return std::nullopt;

    const auto original = regularFile(plan.file);
    auto object = parseObject(original);
    if (!object) return std::nullopt;
    plan.original = *original;

    // An absent or malformed plain file does not stop the plan: no onboarding key is copied then,
    // but trust may still come from other profiles.
    const auto plain = parseObject(regularFile(realHome_ / fileName));

    for (const auto& key : onboardingKeys()) {
        // Presence alone decides: a key the profile already has stays as it is, even when its
        // value is false or null.
        if (object->contains(key) || !plain || !plain->contains(key)) continue;
        (*object)[key] = plain->at(key);
        plan.outcome.onboardingKeys.push_back(key);
    }
    if (trust)
        plan.outcome.trusted = copyTrust(*object, trust->folder, plain ? &*plain : nullptr, trust->sources, profile.id);

    // Without this, a file that gains nothing would still be rewritten, merely in a different
    // layout.
    if (plan.outcome.isEmpty()) return std::nullopt;
    try {
        plan.data = serialised(*object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return plan;
}

std::vector<ClaudeAccountSeed::TrustCopy> ClaudeAccountSeed::copyTrust(Json& target, std::string_view folder,
                                                                       const Json* plain,
                                                                       const std::vector<Profile>& profiles,
                                                                       const ProfileID& except) const {
    // The whole of "projects" is checked before anything changes, so {"/a": {}, "/b": 3} yields no
    // copies even if only "/a" matters. The lookups and insertions below rely on each entry being
    // an object.
    if (const auto projects = target.find(projectsKey); projects != target.end()) {
        if (!projects->is_object()) return {};
        for (const auto& entry : *projects)
            if (!entry.is_object()) return {};
    }

    // The other profiles' files, read the first time one is needed.
    struct ProfileSource {
        ProfileID id;
        fs::path folder;
        bool loaded = false;
        std::optional<Json> object;
    };
    std::vector<ProfileSource> sources;
    for (const auto& other : profiles) {
        if (other.provider != Provider::claude || other.id == except || !other.home.path()) continue;
        if (const auto owned = paths_.ownedFolder(other)) sources.push_back(ProfileSource{other.id, *owned, false, {}});
    }

    std::vector<std::string> extra;
    if (auto main = GitWorktree::mainCheckout(folder)) extra.push_back(std::move(*main));
    const auto candidates = TrustCandidates::paths(folder, extra, paths_.user());

    std::vector<TrustCopy> copies;
    for (const auto& key : candidates) {
        // Looked up afresh for each candidate, because an earlier round may have added members,
        // and ordered_json keeps them in a vector whose growth invalidates iterators.
        if (const auto projects = target.find(projectsKey); projects != target.end()) {
            if (const auto entry = projects->find(key); entry != projects->end()) {
                // An explicit false passes this test like a missing key, so a source's true
                // replaces it.
                const auto trust = entry->find(trustKey);
                // Already trusted, or set to something this code doesn't understand: left alone.
                if (trust != entry->end() && (!trust->is_boolean() || trust->get<bool>())) continue;
            }
        }

        std::optional<TrustSource> grant;
        if (plain && trusts(*plain, key)) {
            grant = TrustSource::plainClaude();
        } else {
            for (auto& source : sources) {
                // The flag is separate from the object because a failed read also leaves the
                // object empty; an unreadable file is thus tried once, not once per candidate.
                if (!source.loaded) {
                    source.object = parseObject(regularFile(source.folder / fileName));
                    source.loaded = true;
                }
                if (source.object && trusts(*source.object, key)) {
                    grant = TrustSource::profile(source.id);
                    break;
                }
            }
        }
        if (!grant) continue;

        // Reached only with a grant, so candidates without one leave no empty entries behind.
        // Indexing a missing key inserts null, which is then made an object; other members of an
        // existing entry stay.
        Json& projects = target[projectsKey];
        if (projects.is_null()) projects = Json::object();
        Json& entry = projects[key];
        if (entry.is_null()) entry = Json::object();
        entry[trustKey] = true;
        copies.push_back(TrustCopy{key, std::move(*grant)});
    }
    return copies;
}

fs::path ClaudeAccountSeed::stageFile(const fs::path& target, const std::string& next, std::uint16_t mode,
                                      const Owner& owner) {
    // Staying in the target's folder keeps the rename within one file system, where it replaces
    // the name atomically. For ".claude.json" the name begins with two dots: "..claude.json." and
    // then the UUID.
    const fs::path staged = target.parent_path() / ("." + target.filename().string() + "." + random::uuid());
    const UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) throw FileSystemError("create", staged, errno);
    try {
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0) throw FileSystemError("look at", staged, errno);
        // Ownership is changed only when it differs, since an unprivileged process may generally
        // not give files away. A setgid folder, for example, can give the new file another group
        // than the target's.
        if ((status.st_uid != owner.user || status.st_gid != owner.group) &&
            ::fchown(fd.get(), owner.user, owner.group) != 0)
            throw FileSystemError("give the owner of", staged, errno);
        // After the owner, which may clear some bits, and whatever the creation mask took away.
        if (::fchmod(fd.get(), mode) != 0) throw FileSystemError("set the permissions of", staged, errno);
        // Content goes in only after owner and mode are final, so it is never readable under other
        // permissions.
        writeAll(fd.get(), next, staged);
        // Flushing before the rename keeps a crash from leaving the target's name on a file whose
        // content never reached the disk.
        if (::fsync(fd.get()) != 0) throw FileSystemError("flush", staged, errno);
    } catch (...) {
        ::unlink(staged.c_str());
        throw;
    }
    return staged;
}

bool ClaudeAccountSeed::commit(const Plan& plan, const fs::path& staged) const {
    const auto current = files::snapshotRegularFile(plan.file);
    if (!current) return false;
    const struct stat& status = current->status;
    const auto same = [&plan](const struct stat& s) {
        return s.st_dev == plan.device && s.st_ino == plan.inode && permissionBits(s) == plan.mode &&
               s.st_uid == plan.owner.user && s.st_gid == plan.owner.group;
    };
    // Identity alone would miss an edit made in place, which keeps the inode, so the bytes are
    // compared too.
    if (!same(status) || current->bytes != plan.original) return false;
    if (ZumbrelPaths::hasAllowEntry(plan.file)) return false;
    // The name is looked at once more right before the rename, since it may have come to mean
    // another file while the content was read and compared.
    const auto again = files::lstatOf(plan.file);
    if (!again || S_ISLNK(again->st_mode) || !same(*again)) return false;
    // Success uses up the staged name, so callers unlink it only after false.
    return ::rename(staged.c_str(), plan.file.c_str()) == 0;
}

ClaudeAccountSeed::Outcome ClaudeAccountSeed::seed(const Profile& profile, const std::optional<std::string>& folder,
                                                   const std::vector<Profile>& sources,
                                                   const std::function<void()>& beforeWrite) const {
    std::optional<Trust> trust;
    // Without a folder only the onboarding keys are considered.
    if (folder) trust = Trust{*folder, sources};
    const auto plan = prepare(profile, trust);
    if (!plan) return {};
    fs::path staged;
    try {
        staged = stage_(plan->file, plan->data, plan->mode, plan->owner);
    } catch (...) {
        // Seeding never fails its caller, whatever the stage hook throws: the file stays as it is.
        return {};
    }
    bool committed = false;
    try {
        // The hook runs before commit() makes its comparison, so a change the hook itself makes to
        // the target causes a refusal.
        if (beforeWrite) beforeWrite();
        committed = commit(*plan, staged);
    } catch (...) {
        // Likewise for the caller's hook: no write, and the staged file is removed below.
        committed = false;
    }
    if (!committed) {
        ::unlink(staged.c_str());
        return {};
    }
    return plan->outcome;
}

ClaudeAccountSeed::Outcome ClaudeAccountSeed::seedAfterLaunch(const Profile& profile,
                                                              const std::optional<std::string>& folder,
                                                              const CommitGate& whenIdle) const {
    // prepare() repeats these tests; making them here first spares an unsuitable profile the wait
    // for two locks, up to 250 ms each.
    if (profile.provider != Provider::claude) return {};
    const auto owned = paths_.ownedFolder(profile);
    if (!owned || !paths_.isProvablyPrivate()) return {};
    try {
        // The poller runs the tool for this account while it holds the poll lock; the account lock
        // keeps sign-ins and removals out. Both are held until this returns.
        const PollLock poll = PollLock::acquire(paths_, profile.id, launchPatience);
        const OperationLock account = OperationLock::account(profile.id, paths_, launchPatience);

        const ZumbrelConfig config = ConfigStore(paths_).load();
        // Both locks are taken by profile id, so they would not hold back another profile that
        // uses the same folder.
        if (isShared(*owned, config.profiles, profile.id)) return {};

        std::optional<Trust> trust;
        // The list may include this profile itself; copyTrust() skips it by id.
        if (folder) trust = Trust{*folder, config.profiles};
        const auto plan = prepare(profile, trust);
        if (!plan) return {};
        const fs::path staged = stage_(plan->file, plan->data, plan->mode, plan->owner);

        bool committed = false;
        try {
            // The result is captured inside the callback rather than taken from the gate's return
            // value. A gate that never calls it leaves false and the staged file is removed; one
            // that throws after the rename still has its outcome reported.
            whenIdle([&] {
                committed = commit(*plan, staged);
                return committed;
            });
        } catch (...) {
            // Whatever the caller's gate throws (its lock, its records) refuses the write, unless
            // the file was already replaced.
        }
        if (!committed) {
            ::unlink(staged.c_str());
            return {};
        }
        return plan->outcome;
    } catch (...) {
        // The launch has already happened: a busy lock, an unreadable configuration or a failed
        // stage only means this launch seeds nothing.
        return {};
    }
}

bool ClaudeAccountSeed::isShared(const fs::path& folder, const std::vector<Profile>& profiles,
                                 const ProfileID& except) {
    // Device and inode are compared instead of paths, so two spellings of one folder match. If
    // this folder cannot be examined the answer is true, which stops the seeding; another
    // profile's unreadable folder is merely passed over.
    const auto mine = files::statOf(folder);
    if (!mine) return true;
    for (const auto& other : profiles) {
        const std::string* home = other.home.path();
        if (other.provider != Provider::claude || other.id == except || !home) continue;
        const auto theirs = files::statOf(*home);
        if (theirs && theirs->st_dev == mine->st_dev && theirs->st_ino == mine->st_ino) return true;
    }
    return false;
}

}  // namespace zumbrel
