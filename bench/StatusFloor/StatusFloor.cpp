// The floor of the status benchmark: what a count of a project's icons cannot do without while it
// trusts no record it has not looked at. Each set folder of the project is listed and the record
// of each icon folder in it given one status call, nothing more; the program prints how long
// that took, in nanoseconds, measured inside this fresh process as the tool's own count is.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lists an open folder, calling `each` with every name but "." and "..".
template <typename Each>
bool list(int folder, Each each) {
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const long got = ::getdents64(folder, buffer, sizeof buffer);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                each(entry->d_name);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvanta_status_floor PROJECT\n");
        return 2;
    }
    const std::string sets = std::string(argv[1]) + "/.korvanta/sets";
    const auto start = std::chrono::steady_clock::now();
    const int setsFolder = ::open(sets.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (setsFolder < 0) {
        std::perror(sets.c_str());
        return 1;
    }
    long records = 0;
    bool listed = list(setsFolder, [&](const char* set) {
        const int folder = ::openat(setsFolder, set, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            return;
        }
        list(folder, [&](const char* icon) {
            if (std::strchr(icon, '.') != nullptr) {
                return; // no icon folder: set.json, change marks, temporary files
            }
            char record[512];
            std::snprintf(record, sizeof record, "%s/icon.json", icon);
            struct stat info {};
            records += ::fstatat(folder, record, &info, 0) == 0 ? 1 : 0;
        });
        ::close(folder);
    });
    ::close(setsFolder);
    const auto end = std::chrono::steady_clock::now();
    if (!listed) {
        std::perror(sets.c_str());
        return 1;
    }
    std::printf("%lld %ld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()),
                records);
    return 0;
}
