/*
 * Finds the executable of a provider's command-line tool and remembers it. An override wins
 * outright; then come the cached path, the search path, the fallback folders and last a login
 * shell, which is asked only when the cheaper places have nothing. The cache is shared between
 * threads under a mutex, held only to read or change the map and not during file checks or the
 * shell run. A caller whose start of the tool fails can ask shouldForget whether the path is to
 * blame, and forget drops it.
 */
#include "core/process/CLILocator.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "core/platform/Random.hpp"
#include "core/support/Shell.hpp"

namespace zumbrel {

namespace {

std::string notFoundMessage(Provider provider) {
    const std::string command(provider::cliName(provider));
    std::string text = "Couldn't find `";
    text += command;
    text += "`. Install ";
    text += provider::displayName(provider);
    text += ", and make sure `";
    text += command;
    text += "` ";
    text += "runs in a new terminal (Zumbrel uses your login shell's PATH, ~/.local/bin, /opt/homebrew/bin and ";
    text += "/usr/local/bin).";
    return text;
}

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The non-empty pieces of the text between line feeds, trimmed of spaces and tabs.
std::vector<std::string_view> trimmedLines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. A line of blanks only is
    // kept as an empty view, so users of the list must allow for one.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Two line feeds in a row give end equal to start, and nothing is added: "a\n\nb" yields
        // "a" and "b".
        if (end > start) lines.push_back(trimBlanks(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// A search-path piece as a folder. A relative piece is taken from our working folder now, so the
// cached answer stays right when a tool command later runs in another folder.
std::filesystem::path searchFolder(std::string_view piece) {
    std::filesystem::path folder(piece);
    if (folder.is_relative()) {
        std::error_code error;
        auto absolute = std::filesystem::absolute(folder, error);
        // When our working folder cannot be read, the piece stays relative.
        if (!error) folder = std::move(absolute);
    }
    return folder;
}

}  // namespace

CLILocatorError::CLILocatorError(Kind kind, Provider provider, std::string message)
    : Error(std::move(message)), kind_(kind), provider_(provider) {}

CLILocatorError CLILocatorError::notFound(Provider provider) {
    return CLILocatorError(Kind::notFound, provider, notFoundMessage(provider));
}

// An absent fallbackDirectories means the default folders, an empty list means none. The defaults
// are built from home_, because the parameter has been moved from by then; members are initialised
// in the order of their declaration, so home_ must be declared before fallbackDirectories_.
CLILocator::CLILocator(std::shared_ptr<ProcessRunner> runner, std::map<Provider, std::filesystem::path> overrides,
                       std::filesystem::path shell, std::filesystem::path home, std::string userName,
                       std::optional<std::vector<std::filesystem::path>> fallbackDirectories,
                       std::optional<std::string> searchPath)
    : runner_(std::move(runner)),
      overrides_(std::move(overrides)),
      shell_(std::move(shell)),
      home_(std::move(home)),
      userName_(std::move(userName)),
      fallbackDirectories_(fallbackDirectories ? std::move(*fallbackDirectories)
                                               : defaultFallbackDirectories(home_)),
      searchPath_(std::move(searchPath)) {}

std::vector<std::filesystem::path> CLILocator::defaultFallbackDirectories(const std::filesystem::path& home) {
    return {home / ".local" / "bin", "/opt/homebrew/bin", "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin"};
}

bool CLILocator::isExecutableFile(const std::filesystem::path& path) {
    if (path.empty()) return false;
    // stat follows symbolic links, so a link to a program counts. The test for a regular file is
    // needed because folders usually carry the execute bit too.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // AT_EACCESS asks for the effective user and group, which decide whether a program may be run;
    // plain access() goes by the real ones.
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// Says whether a failed start points to the file itself: missing, not permitted or not in a
// runnable format. Other failures, such as a lack of memory or processes, leave the cached path
// worth keeping. Nothing is dropped here; that is up to forget.
bool CLILocator::shouldForget(const ProcessError& error) {
    if (error.kind() != ProcessError::Kind::spawnFailed) return false;
    const int number = error.errorNumber();
    return number == ENOENT || number == EACCES || number == ENOEXEC;
}

std::filesystem::path CLILocator::executable(Provider provider, std::stop_token stop) {
    // An override is given back unchecked, so a wrong one shows only when the tool is started, not
    // as notFound.
    if (auto found = overrides_.find(provider); found != overrides_.end()) return found->second;

    std::optional<std::filesystem::path> cached;
    {
        // The path is copied out, so the file check below runs without the lock and without a
        // reference into a map that another thread may change.
        std::lock_guard lock(mutex_);
        if (auto found = cache_.find(provider); found != cache_.end()) cached = found->second;
    }
    if (cached) {
        if (isExecutableFile(*cached)) return *cached;
        // Gone or no longer runnable: drop it, unless another call has meanwhile stored a new path.
        std::lock_guard lock(mutex_);
        // If another thread replaced the stale path A by B since the copy was taken, the
        // comparison fails and B stays.
        if (auto found = cache_.find(provider); found != cache_.end() && found->second == *cached)
            cache_.erase(found);
    }

    const std::string_view command = provider::cliName(provider);
    // No lock is held from here to the store, so a slow login shell does not block other callers.
    // Two threads may search for the same provider at once; the later one's answer stays in the
    // cache.
    auto answer = search(command);
    if (!answer) answer = loginShellLookup(command, *runner_, shell_, home_, userName_, stop);
    if (!answer) throw CLILocatorError::notFound(provider);

    std::lock_guard lock(mutex_);
    cache_[provider] = *answer;
    return *answer;
}

void CLILocator::forget(Provider provider) {
    std::lock_guard lock(mutex_);
    cache_.erase(provider);
}

std::optional<std::filesystem::path> CLILocator::search(std::string_view command) const {
    if (searchPath_) {
        std::string_view rest = *searchPath_;
        while (true) {
            const auto colon = rest.find(':');
            // Without a further colon the count is npos, so the piece is all that is left, and the
            // loop ends after it.
            const auto piece = rest.substr(0, colon);
            // An empty piece, as between the colons of "/a::/b", would by shell custom mean the
            // working folder; it is skipped.
            if (!piece.empty()) {
                auto candidate = searchFolder(piece) / command;
                if (isExecutableFile(candidate)) return candidate;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& folder : fallbackDirectories_) {
        auto candidate = folder / command;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> CLILocator::loginShellLookup(std::string_view command, ProcessRunner& runner,
                                                                  const std::filesystem::path& shell,
                                                                  const std::filesystem::path& home,
                                                                  const std::string& userName,
                                                                  std::stop_token stop) {
    // Every std::exception from here on, including one from the runner, becomes an empty answer,
    // which executable reports as notFound.
    try {
        // The marker separates what the start-up files print from the answer of `command -v`.
        const std::string marker = "zumbrel-lookup-" + random::uuid();
        ProcessSpec spec;
        spec.executable = shell;
        // Both words are quoted for the shell. `command -v` comes last, so its status becomes the
        // shell's, and an unknown command shows as a non-zero exit code.
        spec.arguments = {"-lc", "printf '%s\\n' " + Shell::quote(marker) + "; command -v " +
                                     Shell::quote(command)};
        spec.environment = {
            {"HOME", home.string()},
            {"USER", userName},
            {"TERM", "dumb"},
            {"PATH", std::string(loginShellPath)},
        };
        spec.timeout = loginShellTimeout;

        const ProcessResult result = runner.run(spec, stop);
        if (result.exitCode != 0 || result.timedOut) return std::nullopt;

        const std::string output = result.stdoutText();
        bool afterMarker = false;
        // The lines are views into output, which is why it is a named string that outlives the
        // loop.
        for (const auto line : trimmedLines(output)) {
            if (!afterMarker) {
                // Lines up to and including the marker are skipped, so a path printed by a
                // start-up file is not taken for the answer.
                afterMarker = line == marker;
                continue;
            }
            // For an alias or a function `command -v` prints a definition or a bare name, not an
            // absolute path, and neither can be started directly.
            if (line.empty() || line.front() != '/') continue;
            std::filesystem::path candidate(line);
            if (candidate.filename() != command) continue;
            // A path that fails the check does not end the lookup; later lines are still tried.
            if (isExecutableFile(candidate)) return candidate;
        }
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zumbrel
