#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

// A private Zumbrel home with Claude profiles in folders of its own, and the user's plain Claude
// setup (<real home>/.claude.json).
class SeedTestHome {
public:
    SeedTestHome() : realHome_(root() / "user"), paths_(root() / "home", RealUser{realHome_, "/bin/sh", "tester"}) {
        std::filesystem::create_directories(realHome_);
        paths_.prepare();
    }

    std::filesystem::path root() const { return std::filesystem::canonical(dir_.path()); }
    const std::filesystem::path& realHome() const { return realHome_; }
    const ZumbrelPaths& paths() const { return paths_; }

    std::filesystem::path folder(const std::string& slug) const { return paths_.profiles() / "claude" / slug; }
    std::filesystem::path file(const std::string& slug) const { return folder(slug) / ".claude.json"; }
    std::filesystem::path plainFile() const { return realHome_ / ".claude.json"; }

    // claude-<slug> in its own folder, whose .claude.json holds `json` (when not empty).
    Profile profile(const std::string& slug, const std::string& json = "") const {
        if (!json.empty()) writeFile(file(slug), json);
        else std::filesystem::create_directories(folder(slug));
        return Profile::make(Provider::claude, slug, slug, ProfileHome::makePath(folder(slug).string()),
                             ProfileState::active, false, Time{});
    }

    // The entries of a folder whose name starts with ".claude.json." (staged files).
    std::vector<std::string> staged(const std::string& slug) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder(slug))) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("..claude.json.")) names.push_back(name);
        }
        return names;
    }

private:
    TempDir dir_;
    std::filesystem::path realHome_;
    ZumbrelPaths paths_;
};

}  // namespace zumbrel::testing
