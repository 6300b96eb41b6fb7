#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HelperContext.hpp"
#include "core/launch/LaunchRecord.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/process/ProcessInspecting.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/providers/ToolCommand.hpp"
#include "core/resolution/ProfileResolver.hpp"
#include "core/sessions/SessionIndex.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/support/Time.hpp"

namespace zumbrel::helper {

// The program a launch turns into.
struct ToolExecution {
    std::filesystem::path executable;
    // The arguments after argument zero (which is the executable's path).
    std::vector<std::string> arguments;
    // The whole environment.
    std::map<std::string, std::string> environment;

    bool operator==(const ToolExecution&) const = default;
};

// `zumbrel <claude|codex|agy>`: chooses the account for the tool in the current folder, records
// the session and then becomes the tool, with the account's environment.
//
// In order: the uninstall lock is held shared until the tool replaces this process (lock files are
// close-on-exec), so an uninstall never starts under a launch; the account is resolved from the
// configuration, the stored usage snapshots and the identity records (a refusal is the resolver's
// sentence); the tool is found and its environment made for the account; the launch is recorded
// under the account's lock with this process's fingerprint (refused when the conversation is
// already open in a running session, or when the account was removed or started being removed
// meanwhile); a Claude account's own `.claude.json` is seeded; the conversation's folder and
// account are remembered; shell variables the session leaves out are mentioned once; where
// `zumbrel` lies on PATH is noted; the week's counts are added. Then the tool replaces this
// process, so the recorded fingerprint names the session's process.
//
// What only later questions need (the conversation's folder and account, PATH, the counts) is
// written by a detached process while the tool starts: every state document written costs a
// synchronous flush to disk, and those documents grow with the history.
class ToolLauncher {
public:
    struct Options {
        Provider provider = Provider::claude;
        // `--profile`: the account named explicitly.
        std::optional<std::string> profile;
        // `--force`: lets the choice pass over the project rules.
        bool force = false;
        // `--continue`: resumes a conversation of this folder on the best other account.
        bool continueConversation = false;
        // Handed to the tool, after what the launch adds itself.
        std::vector<std::string> arguments;
    };

    // What a launch takes from the system; tests stand in their own.
    struct Dependencies {
        std::shared_ptr<const ProcessInspecting> inspector;
        // Runs the login shell when the tool is not on PATH nor in the usual folders.
        std::shared_ptr<ProcessRunner> runner;
        Clock now;
        // Becomes the tool; returns only in tests.
        std::function<void(const ToolExecution&)> exec;
        // Runs the bookkeeping that need not delay the tool's start; none runs it at once.
        std::function<void(const std::function<void()>&)> detach;
        // Where the numbered choice of a conversation is read from.
        std::istream* input = nullptr;
        // The folder the session runs in; none means the current folder.
        std::optional<std::filesystem::path> folder;

        // The live process table and runner, the system clock, `ToolLauncher::exec`,
        // `ToolLauncher::detach` and standard input.
        static Dependencies live();
    };

    // The reason given for the conversation's own account when `--continue` finds no other.
    static constexpr std::string_view ranOnReason = "this conversation ran on it";
    // How many of a folder's newest conversations `--continue` looks at.
    static constexpr std::size_t conversationLimit = 50;

    ToolLauncher(HelperContext& context, Dependencies dependencies);

    // Launches the tool as described above; returns only when `exec` does. Fails with the
    // resolver's errors, the store's, the locks' and the process layer's, and with Error when
    // there is no conversation to continue or it is open in another session.
    void launch(const Options& options) const;

    // Replaces this process by the program (replaceProcess: SIGPIPE back at its default, then
    // execve) once our buffered output is out. Throws ProcessError when the program cannot be
    // started.
    static void exec(const ToolExecution& execution);

    // Runs `work` in a process of its own, detached from this one's session and terminal
    // (DetachedSpawn::run), and returns as soon as that process is started, so this one can become
    // the tool meanwhile. Runs `work` here when no process can be made.
    static void detach(const std::function<void()>& work);

    // The configuration in which `id` is not a choice: the profile is left out, and a project
    // mapping or the settings' fallback naming it for `provider` becomes automatic. The project
    // rules stay as they are.
    static ZumbrelConfig without(ZumbrelConfig config, const ProfileID& id, Provider provider);

private:
    struct Continuation;
    struct Stored;
    struct ToolCall;

    // The steps of a launch, in order.
    std::string currentFolder() const;
    Stored readStored() const;
    Continuation pickConversation(Provider provider, const std::string& folder, Time now) const;
    ProfileResolver::Resolution chooseAccount(const Options& options, const Stored& stored, const std::string& folder,
                                              const std::optional<Continuation>& continuation, Time now) const;
    ToolCall toolCall(const Options& options, const Profile& profile, const std::string& folder,
                      const std::optional<Continuation>& continuation) const;
    ToolCommand prepareTool(const Profile& profile, const std::string& folder) const;
    LaunchRecord recordLaunch(const Profile& profile, const std::string& folder, Time now, const ToolCommand& command,
                              const std::optional<std::string>& session) const;
    void noteShellVariables(const Profile& profile) const;
    void recordForLater(const ProfileResolver::Resolution& resolution, const std::optional<Continuation>& continuation,
                        const std::optional<std::string>& session, const std::string& folder, Time now) const;

    std::optional<ProfileID> ranOn(Provider provider, const std::string& session) const;

    HelperContext& context_;
    Dependencies dependencies_;
};

}  // namespace zumbrel::helper
