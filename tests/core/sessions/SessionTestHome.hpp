#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/platform/RealUser.hpp"
#include "core/store/SessionHub.hpp"
#include "core/sessions/SessionIndex.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

// A temporary Zumbrel home with its session hub, a user home and a project folder, and helpers
// that write conversation files as Claude and Codex do.
class SessionTestHome {
public:
    SessionTestHome()
        : paths_(dir_ / "home", RealUser{dir_ / "user", "/bin/sh", "me"}), project_(dir_ / "work" / "app") {
        std::filesystem::create_directories(project_);
        std::filesystem::create_directories(dir_ / "user");
        project_ = std::filesystem::canonical(project_);
    }

    const TempDir& dir() const { return dir_; }
    const ZumbrelPaths& paths() const { return paths_; }
    SessionHub hub() const { return SessionHub(paths_); }
    SessionIndex index() const { return SessionIndex(hub()); }
    // The canonical project folder.
    std::string project() const { return project_.string(); }

    // <hub>/claude/projects/<folder name of `folder`>/<file>
    std::filesystem::path claudeFile(const std::string& folder, const std::string& file) const {
        return hub().root(Provider::claude) / "projects" / SessionIndex::claudeFolderName(folder) / file;
    }
    std::filesystem::path codexFile(const std::string& relative) const {
        return hub().root(Provider::codex) / "sessions" / relative;
    }

    static void write(const std::filesystem::path& file, const std::string& content) {
        std::filesystem::create_directories(file.parent_path());
        writeFile(file, content);
    }

    // A fixture conversation with its folder and session id filled in.
    static std::string fixture(const std::string& name, const std::string& folder, const std::string& session) {
        std::string text = readFile(std::filesystem::path(ZUMBREL_TEST_FIXTURES) / "sessions" / name);
        const std::pair<std::string, std::string> marks[] = {{"@FOLDER@", folder}, {"@SESSION@", session}};
        for (const auto& [mark, value] : marks) {
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
                text.replace(at, mark.size(), value);
        }
        return text;
    }

    // Sets a file's modification time to `seconds` after 2025-01-01.
    static void touch(const std::filesystem::path& file, int seconds) {
        using namespace std::chrono;
        const auto when = sys_days{year{2025} / 1 / 1} + std::chrono::seconds{seconds};
        std::filesystem::last_write_time(file, file_clock::from_sys(when));
    }

private:
    TempDir dir_;
    ZumbrelPaths paths_;
    std::filesystem::path project_;
};

}  // namespace zumbrel::testing
