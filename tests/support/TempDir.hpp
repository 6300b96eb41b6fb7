#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace zumbrel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the guard, then restores it.
class EnvVar {
public:
    EnvVar(std::string name, const std::optional<std::string>& value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Reads a whole file; fails the test when it cannot.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// Writes a program (a shell script by default that does nothing) that anyone may run.
void makeExecutable(const std::filesystem::path& path, const std::string& script = "#!/bin/sh\nexit 0\n");

}  // namespace zumbrel::testing
