#include "StatusLineCommand.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <vector>

#include "core/launch/StatusLine.hpp"
#include "core/model/ToolFolders.hpp"
#include "core/platform/Files.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/store/ConfigStore.hpp"

namespace zumbrel::helper {

namespace {

// Claude refreshes the status line often and drops a slow one; the user's own command gets this
// long before its rows are given up.
constexpr std::chrono::seconds userCommandTimeout{5};

std::vector<std::string> outputRows(const std::string& output) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string row = output.substr(start, end - start);
        if (!row.empty() && row.back() == '\r') row.pop_back();
        rows.push_back(std::move(row));
        start = end + 1;
    }
    return rows;
}

// The rows of the user's own status-line command, run by the shell with Claude's input and our
// environment, as Claude would have run it. Nothing when it cannot be started.
std::vector<std::string> userRows(const std::string& command, std::string_view input,
                                  const std::map<std::string, std::string>& environment, ProcessRunner& runner) {
    ProcessSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", command};
    spec.environment = environment;
    spec.timeout = userCommandTimeout;
    spec.stdin = std::string(input);
    try {
        return outputRows(runner.run(spec).stdout);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<int> positiveNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

// Claude's input, read no further than the status line's limit; input that is longer or cannot be
// read is dropped whole, which leaves the user's own command an empty input and shows no tip.
std::string readStandardInput() {
    return files::readUpTo(STDIN_FILENO, StatusLine::Input::largest).value_or("");
}

}  // namespace

std::optional<int> statusLineColumns(const std::map<std::string, std::string>& environment) {
    if (const auto columns = environment.find("COLUMNS"); columns != environment.end()) {
        if (const auto value = positiveNumber(columns->second)) return value;
    }
    // Claude reads our output through a pipe, but the session's terminal is still ours.
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return std::nullopt;
    winsize size{};
    const bool known = ::ioctl(terminal, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
    ::close(terminal);
    if (!known) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

void runStatusLine(HelperContext& context, const ProfileID& profile, std::string_view input, ProcessRunner& runner) {
    if (!profile.isValid()) throw ProfileError::unknownProfile(profile.rawValue);

    Settings settings;
    std::filesystem::path configDirectory = context.user.home / *provider::defaultFolderName(Provider::claude);
    try {
        const auto config = ConfigStore(context.paths).load();
        settings = config.settings;
        if (const auto stored = config.profile(profile)) {
            if (const auto* folder = stored->home.path()) configDirectory = *folder;
        }
    } catch (const std::exception&) {
        // The status line shows what it can without the configuration.
    }

    std::vector<std::string> own;
    if (const auto command = StatusLine::userCommand(configDirectory)) {
        own = userRows(*command, input, context.environment, runner);
    }

    std::optional<StatusLine::Tip> tip;
    if (settings.statusLineTip) {
        tip = StatusLine::tip(StatusLine::Input::parse(input), profile, settings.notifications.nearLimitThreshold);
    }
    const auto noColor = context.environment.find("NO_COLOR");
    const bool color = noColor == context.environment.end() || noColor->second.empty();

    for (const auto& row : StatusLine::rows(own, tip, statusLineColumns(context.environment), color)) {
        context.out << row << '\n';
    }
    context.out.flush();
}

void addStatusLineCommand(CLI::App& app, HelperContext& context) {
    auto* command = app.add_subcommand("statusline", "Print Claude's status line for a profile (Claude runs this)");
    auto profile = std::make_shared<std::string>();
    command->add_option("--profile", *profile, "The session's profile id")->required();
    command->callback([&context, profile] {
        const std::string input = readStandardInput();
        LiveProcessRunner runner;
        runStatusLine(context, ProfileID(*profile), input, runner);
    });
}

}  // namespace zumbrel::helper
