// Reports what a child process inherited: its open descriptors, ignored and blocked signals,
// and whether it leads its own process group.
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main() {
    std::string fds;
    for (int fd = 0; fd < 4096; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            fds += (fds.empty() ? "" : " ") + std::to_string(fd);
        }
    }
    std::string ignored, blocked;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) == 0) {
            ignored = line.substr(line.find_first_not_of(" \t", 7));
        } else if (line.rfind("SigBlk:", 0) == 0) {
            blocked = line.substr(line.find_first_not_of(" \t", 7));
        }
    }
    std::printf("fds=%s\nignored=%s\nblocked=%s\nleader=%s\n", fds.c_str(), ignored.c_str(), blocked.c_str(),
                ::getpgrp() == ::getpid() ? "yes" : "no");
    return 0;
}
