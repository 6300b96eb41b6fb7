#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Provider.hpp"
#include "core/platform/Error.hpp"
#include "core/process/ProcessError.hpp"
#include "core/process/ProcessRunner.hpp"

namespace zumbrel {

// A tool's executable could not be found anywhere the locator looks.
class CLILocatorError : public Error {
public:
    enum class Kind { notFound };

    // "Couldn't find `<command>`. Install <Tool>, and make sure `<command>` runs in a new terminal
    // (Zumbrel uses your login shell's PATH, ~/.local/bin, /opt/homebrew/bin and /usr/local/bin)."
    static CLILocatorError notFound(Provider provider);

    Kind kind() const noexcept { return kind_; }
    Provider provider() const noexcept { return provider_; }

    bool operator==(const CLILocatorError& other) const noexcept {
        return kind_ == other.kind_ && provider_ == other.provider_;
    }

private:
    CLILocatorError(Kind kind, Provider provider, std::string message);

    Kind kind_;
    Provider provider_;
};

// Finds each tool's executable much as a new terminal of the user would. `executable(for)` tries,
// in order:
//   1. the override for the tool, returned as it is (not tested, not cached);
//   2. the path found before, while it still names an executable file;
//   3. the search path, when one is given (empty pieces skipped);
//   4. the fallback folders, in order;
//   5. the user's login shell, asked where the command resolves (`loginShellLookup`).
// An answer of steps 3 to 5 is cached.
//
// A cached path is checked again on every call (it exists, is a regular file or a link to one and
// we may execute it); this costs one stat and one access call and never starts the shell. A tool
// that was removed or moved since is therefore searched for anew instead of failing until the app
// restarts. What that check cannot see (a file that still looks executable but whose spawn fails)
// the caller reports with `forget`: a caller whose spawn of the found path failed with ENOENT,
// EACCES or ENOEXEC (`shouldForget`) calls `forget(provider)`, asks `executable(for)` again and,
// when that gives another path, retries the spawn once.
//
// Thread-safe. The cache is guarded by a mutex that is never held while a file is tested or the
// login shell runs, so a call waiting for the shell does not hold up other calls. Two concurrent
// calls for the same tool may both search; each stores its answer.
class CLILocator {
public:
    // The login shell's limit and the PATH it starts from (its start-up files build the real one).
    static constexpr std::chrono::seconds loginShellTimeout{10};
    static constexpr std::string_view loginShellPath = "/usr/bin:/bin:/usr/sbin:/sbin";

    // `shell` is the user's login shell, `home` the real home folder (HOME for the shell and base of
    // the first fallback folder), `userName` the real user's login name (USER for the shell). No
    // fallback folders means the defaults below; no search path means no search-path step.
    CLILocator(std::shared_ptr<ProcessRunner> runner, std::map<Provider, std::filesystem::path> overrides,
               std::filesystem::path shell, std::filesystem::path home, std::string userName,
               std::optional<std::vector<std::filesystem::path>> fallbackDirectories = std::nullopt,
               std::optional<std::string> searchPath = std::nullopt);

    CLILocator(const CLILocator&) = delete;
    CLILocator& operator=(const CLILocator&) = delete;

    // <home>/.local/bin, /opt/homebrew/bin, /home/linuxbrew/.linuxbrew/bin, /usr/local/bin.
    static std::vector<std::filesystem::path> defaultFallbackDirectories(const std::filesystem::path& home);

    // The tool's executable; throws CLILocatorError (notFound). Blocks while the login shell runs;
    // `stop` ends a running shell early (the lookup then finds nothing).
    std::filesystem::path executable(Provider provider, std::stop_token stop = {});

    // Drops the cached path of the tool, so the next `executable` searches again.
    void forget(Provider provider);

    // Whether a spawn failure says the executable itself is gone or unusable (ENOENT, EACCES,
    // ENOEXEC), so the caller should `forget` the tool and look once more.
    static bool shouldForget(const ProcessError& error);

    // Asks `shell` as a login shell where `command` resolves: runs it with "-lc" and a script that
    // prints a random marker line and then `command -v <command>`, with the environment exactly HOME,
    // USER, TERM=dumb and PATH=loginShellPath, in our working folder, for at most 10 seconds. The
    // answer is the first line after the marker that, trimmed of spaces and tabs, is an absolute
    // path to an executable file whose name is `command`; what the start-up files print before the
    // marker (or a path to something else after it) never becomes the answer. None when the shell
    // cannot start, exits non-zero, times out or prints no such line. Never throws.
    static std::optional<std::filesystem::path> loginShellLookup(std::string_view command, ProcessRunner& runner,
                                                                 const std::filesystem::path& shell,
                                                                 const std::filesystem::path& home,
                                                                 const std::string& userName,
                                                                 std::stop_token stop = {});

    // Exists, is a regular file or a link to one, and we may execute it.
    static bool isExecutableFile(const std::filesystem::path& path);

private:
    std::optional<std::filesystem::path> search(std::string_view command) const;

    const std::shared_ptr<ProcessRunner> runner_;
    const std::map<Provider, std::filesystem::path> overrides_;
    const std::filesystem::path shell_;
    const std::filesystem::path home_;
    const std::string userName_;
    const std::vector<std::filesystem::path> fallbackDirectories_;
    const std::optional<std::string> searchPath_;

    mutable std::mutex mutex_;
    std::map<Provider, std::filesystem::path> cache_;  // guarded by mutex_
};

}  // namespace zumbrel
