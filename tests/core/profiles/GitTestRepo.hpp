/*
 * Builds a small Git repository with a linked worktree by running the real `git`, shielded from
 * the configuration and the Git variables around the test.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempDir.hpp"

namespace zumbrel::testing {

// A real Git repository at <base>/main with a linked worktree at <base>/wt, made by the installed
// `git` without the user's or the system's Git configuration.
class GitTestRepo {
public:
    // The variables are set in the initialiser list so that they are in place before the first
    // `git` runs.
    explicit GitTestRepo(const std::filesystem::path& base)
        : home_("HOME", (base / "git-home").string()),
          global_("GIT_CONFIG_GLOBAL", "/dev/null"),
          noSystem_("GIT_CONFIG_NOSYSTEM", "1"),
          gitDir_("GIT_DIR", std::nullopt),
          workTree_("GIT_WORK_TREE", std::nullopt) {
        std::filesystem::create_directories(base / "git-home");
        std::filesystem::create_directories(base / "main");
        // The folder must exist before its path can be resolved. A resolved path matches what Git
        // itself records.
        main_ = std::filesystem::canonical(base / "main");
        worktree_ = main_.parent_path() / "wt";
        git("init -q");
        // A worktree needs a commit to start from, and without a configuration the author has to
        // be given here.
        git("-c user.name=Tester -c user.email=tester@example.com commit -q --allow-empty -m start");
        git("worktree add -q -b side '" + worktree_.string() + "'");
    }

    const std::filesystem::path& main() const { return main_; }
    const std::filesystem::path& worktree() const { return worktree_; }

private:
    void git(const std::string& arguments) const {
        const std::string command = "git -C '" + main_.string() + "' " + arguments + " >/dev/null 2>&1";
        // A failure leaves only this method; the constructor goes on.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    EnvVar home_, global_, noSystem_, gitDir_, workTree_;
    std::filesystem::path main_;
    std::filesystem::path worktree_;
};

}  // namespace zumbrel::testing
