// Stands in for a process that starts another: runs the program after the first "--" as its child
// and exits with the child's status. Without "--" it waits until it is killed. Copied under the
// names of coding agents and script runtimes to build real process chains.
// Usage: <any name> [ignored arguments...] [-- program arguments...]
#include <csignal>
#include <cstdio>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    int start = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            start = i + 1;
            break;
        }
    }
    if (start == 0 || start >= argc) {
        while (true) {
            ::pause();
        }
    }
    pid_t child = 0;
    int error = ::posix_spawn(&child, argv[start], nullptr, nullptr, argv + start, environ);
    if (error != 0) {
        std::fprintf(stderr, "chain_runner: cannot start %s: %s\n", argv[start], std::strerror(error));
        return 127;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
