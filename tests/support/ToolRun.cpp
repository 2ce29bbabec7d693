/*
 * Runs a built program as a child process and collects its exit status and output. Input, output
 * and errors go through files in a temporary folder rather than pipes, so large output cannot
 * block the child while the parent waits. The files are read back only after the child has ended,
 * and the folder goes when the run returns.
 */
#include "ToolRun.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "TestSupport.hpp"

namespace korvanta::test {

std::string ToolRun::lastErrorLine() const {
    // Trailing newlines go first, so "a\nb\n\n" gives "b". Text with a single line is returned
    // whole, and empty text stays empty.
    std::string text = err;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::filesystem::path ToolRun::tool() {
    return std::filesystem::path(KORVANTA_TEST_BIN_DIR) / "korvanta";
}

Environment ToolRun::environment(const std::filesystem::path& home, const std::string& path) {
    Environment environment{
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_STATE_HOME", (home / ".local/state").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"PATH", path},
        {"LANG", "C.UTF-8"},
        {"LC_ALL", "C.UTF-8"},
        {"TZ", "UTC"},
    };
    // The child inherits nothing by itself, so sanitizer settings are copied over when the parent
    // has them.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment[name] = value;
        }
    }
    return environment;
}

ToolRun ToolRun::run(const std::vector<std::string>& words, const std::filesystem::path& workingDirectory,
                     const Environment& environment, const std::string& input,
                     const std::filesystem::path& program) {
    TempDir streams;
    const auto inPath = streams / "in";
    const auto outPath = streams / "out";
    const auto errPath = streams / "err";
    writeFile(inPath, input);

    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers refer into argvStrings, which must not change or go away before the spawn;
    // envStrings below follows the same rule.
    for (auto& word : argvStrings) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = environmentStrings(environment);
    std::vector<char*> envp;
    for (auto& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added, so the three streams are opened before the folder
    // changes.
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t pid = 0;
    // posix_spawn returns the error number directly, and takes the program as a path without
    // searching PATH.
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("Cannot start " + program.string());
    }
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0) {
    }
    ToolRun result;
    // An exit code of 3 gives 3; a child ended by signal 9 gives 137.
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

} // namespace korvanta::test
