#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <filesystem>

namespace zumbrel::testing {

// The environment the helper's test build runs in beside a model test: the user's home (also as
// the real user's home) in `user`, Zumbrel's home at `home`, preferences under `xdg`, and no tool on
// PATH.
inline QProcessEnvironment helperEnvironment(const std::filesystem::path& user, const std::filesystem::path& home,
                                             const std::filesystem::path& xdg) {
    QProcessEnvironment environment;
    environment.insert("HOME", QString::fromStdString(user.string()));
    environment.insert("ZUMBREL_TEST_REAL_HOME", QString::fromStdString(user.string()));
    environment.insert("ZUMBREL_HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(xdg.string()));
    environment.insert("PATH", "/usr/bin:/bin");
    return environment;
}

}  // namespace zumbrel::testing
