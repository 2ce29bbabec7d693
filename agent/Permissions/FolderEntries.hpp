#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace korvanta::agent {

// The entries of an open folder, read in large batches straight from the system.
class FolderEntries {
public:
    enum class End { read, stopped, failed };
    // Whether "." and ".." are visited too, as the system lists them.
    enum class Dots { skip, keep };

    // Calls visit(entry, name) for each entry until it returns false. `buffer` is kept between
    // calls so a walk through many folders allocates it once.
    template <class Visit>
    static End each(int fd, std::vector<char>& buffer, Visit&& visit, Dots dots = Dots::skip) {
        if (buffer.size() < batchBytes) {
            buffer.resize(batchBytes);
        }
        while (true) {
            const ssize_t size = ::getdents64(fd, buffer.data(), buffer.size());
            if (size < 0) {
                return End::failed;
            }
            if (size == 0) {
                return End::read;
            }
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
                at += entry->d_reclen;
                const std::string_view name(entry->d_name);
                if (dots == Dots::skip && (name == "." || name == "..")) {
                    continue;
                }
                if (!visit(*entry, name)) {
                    return End::stopped;
                }
            }
        }
    }

private:
    static constexpr std::size_t batchBytes = 32 * 1024;
};

} // namespace korvanta::agent
