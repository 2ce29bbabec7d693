#pragma once

#include <filesystem>

#include <QProcessEnvironment>
#include <QString>

namespace korvanta::test {

// The environment of an application process a test starts: this process's own, with the home,
// the XDG folders, the login shell and the programs on the PATH inside `dir` (its "home",
// "config", "data", "state", "cache", "run", "shell" and "bin"), then the system's programs.
inline QProcessEnvironment isolatedEnvironment(const std::filesystem::path& dir) {
    const auto inside = [&dir](const char* name) { return QString::fromStdString((dir / name).string()); };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", inside("home"));
    env.insert("XDG_CONFIG_HOME", inside("config"));
    env.insert("XDG_DATA_HOME", inside("data"));
    env.insert("XDG_STATE_HOME", inside("state"));
    env.insert("XDG_CACHE_HOME", inside("cache"));
    env.insert("XDG_RUNTIME_DIR", inside("run"));
    env.insert("SHELL", inside("shell"));
    env.insert("PATH", inside("bin") + ":/usr/bin:/bin");
    return env;
}

} // namespace korvanta::test
