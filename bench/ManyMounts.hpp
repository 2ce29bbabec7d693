#pragma once

// The mounts a benchmark's judgements run beside: KORVANTA_BENCH_MOUNTS of them (5,000 unless
// set; 0 for none), made at start in a mount namespace of the benchmark's own, as a busy machine
// with containers and snaps has them. Each is a bind mount of one empty folder onto a folder of
// its own, all on the file system that holds the temporary folder (and the benchmarks' homes):
// a judgement that paired mounts by device would meet every one of them. Making them needs the
// right to make a mount namespace (root): without it the benchmarks run with the system's mounts
// and say so.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

class ManyMounts {
public:
    ManyMounts() {
        const char* wanted = std::getenv("KORVANTA_BENCH_MOUNTS");
        const int count = wanted != nullptr && *wanted != '\0' ? std::atoi(wanted) : 5000;
        if (count <= 0) {
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::fprintf(stderr, "no mount namespace for the benchmark's %d mounts (%s): the system's mounts only\n",
                         count, std::strerror(errno));
            return;
        }
        char pattern[] = "/tmp/korvanta-bench-mounts-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        top_ = pattern;
        std::filesystem::create_directories(top_ / "source");
        for (int i = 0; i < count; ++i) {
            const std::filesystem::path point = top_ / "points" / std::to_string(i);
            std::filesystem::create_directories(point);
            if (::mount((top_ / "source").c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                std::fprintf(stderr, "made %d of %d mounts: %s\n", made_, count, std::strerror(errno));
                break;
            }
            ++made_;
        }
        std::fprintf(stderr, "%d mounts present\n", made_);
    }
    ~ManyMounts() {
        if (top_.empty()) {
            return;
        }
        for (int i = 0; i < made_; ++i) {
            ::umount2((top_ / "points" / std::to_string(i)).c_str(), MNT_DETACH);
        }
        std::error_code ignored;
        std::filesystem::remove_all(top_, ignored);
    }
    ManyMounts(const ManyMounts&) = delete;
    ManyMounts& operator=(const ManyMounts&) = delete;

    int made() const { return made_; }

private:
    std::filesystem::path top_;
    int made_ = 0;
};
