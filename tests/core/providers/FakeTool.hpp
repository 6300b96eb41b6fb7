#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/providers/AdapterContext.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

// A tool stand-in: a /bin/sh script in a temporary folder, run by the LiveProcessRunner and found
// through the locator's override, so no real tool is ever searched for or started. Every run
// records its arguments (one a line), its environment (`env`) and its working folder, numbered from
// 1, then runs the shell text the test gave it.
class FakeTool {
public:
    using Env = std::map<std::string, std::string>;

    FakeTool(std::string name, Provider provider) : provider_(provider) {
        std::filesystem::create_directories(temp_ / "bin");
        std::filesystem::create_directories(temp_ / "log");
        path_ = temp_ / "bin" / name;
    }

    const TempDir& temp() const { return temp_; }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return temp_ / name; }

    // Writes the script; `body` is shell text run after the recording.
    void script(const std::string& body) const {
        const std::string log = (temp_ / "log").string();
        makeExecutable(path_, "#!/bin/sh\n"
                              "log='" + log + "'\n"
                              "n=1; while [ -e \"$log/args-$n\" ]; do n=$((n+1)); done\n"
                              "printf '%s\\n' \"$@\" > \"$log/args-$n\"\n"
                              "env > \"$log/env-$n\"\n"
                              "pwd > \"$log/cwd-$n\"\n" +
                                  body + "\n");
    }

    // Shell text that prints a file of the temporary folder (written with `output`).
    std::string prints(const std::string& name) const { return "cat '" + file(name).string() + "'"; }
    void output(const std::string& name, const std::string& bytes) const { writeFile(file(name), bytes); }

    // How many times the tool ran, and what each run was given.
    int runs() const {
        int n = 0;
        while (std::filesystem::exists(temp_ / "log" / ("args-" + std::to_string(n + 1)))) ++n;
        return n;
    }
    std::vector<std::string> arguments(int run) const {
        std::vector<std::string> lines;
        std::string text = readFile(temp_ / "log" / ("args-" + std::to_string(run)));
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    // The environment of a run, without the PWD that the shell adds itself.
    Env environment(int run) const {
        Env env;
        const std::string text = readFile(temp_ / "log" / ("env-" + std::to_string(run)));
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos || line.compare(0, equals, "PWD") == 0) continue;
            env[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return env;
    }
    std::string workingFolder(int run) const {
        std::string text = readFile(temp_ / "log" / ("cwd-" + std::to_string(run)));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // A context whose locator answers with this tool, and whose real home and working folder lie in
    // the temporary folder.
    AdapterContext context(Env base, Time now, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        auto runner = std::make_shared<LiveProcessRunner>();
        auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, std::filesystem::path>{{provider_, path_}},
                                                    temp_ / "no-shell", temp_ / "home", "ann",
                                                    std::vector<std::filesystem::path>{});
        return AdapterContext(runner, locator, std::move(base), temp_ / "home", [now] { return now; }, nullptr,
                              timeout, temp_ / "cwd");
    }

    // A context whose locator finds no tool at all: no override, no folders to search and a login
    // shell that answers nothing.
    AdapterContext contextWithoutTool(Env base, Time now) const {
        makeExecutable(temp_ / "shell", "#!/bin/sh\nexit 1\n");
        auto runner = std::make_shared<LiveProcessRunner>();
        auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, std::filesystem::path>{},
                                                    temp_ / "shell", temp_ / "home", "ann",
                                                    std::vector<std::filesystem::path>{});
        return AdapterContext(runner, locator, std::move(base), temp_ / "home", [now] { return now; }, nullptr,
                              std::chrono::seconds(10), temp_ / "cwd");
    }

private:
    TempDir temp_;
    Provider provider_;
    std::filesystem::path path_;
};

}  // namespace zumbrel::testing
