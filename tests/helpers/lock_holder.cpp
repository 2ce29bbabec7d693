// Takes an flock on a file, says "locked" on stdout, holds it for the given milliseconds,
// then releases it and exits. Usage: lock_holder <file> <milliseconds> [shared]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lock_holder <file> <milliseconds> [shared]\n");
        return 2;
    }
    int fd = ::open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("open");
        return 1;
    }
    int mode = (argc > 3 && std::strcmp(argv[3], "shared") == 0) ? LOCK_SH : LOCK_EX;
    if (::flock(fd, mode) != 0) {
        std::perror("flock");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return 0;
}
