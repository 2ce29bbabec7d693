#include "core/Store/SetEntries.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "core/Store/ProjectStore.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta {

namespace {

void take(SetEntries& entries, std::string_view name) {
    if (Slug::isValid(name)) {
        entries.names.emplace_back(name);
    } else if (auto slug = ProjectStore::markedSlug(name)) {
        entries.marked.push_back(std::move(*slug));
    }
}

} // namespace

SetEntries SetEntries::read(DIR* dir) {
    SetEntries entries;
    while (dirent* entry = ::readdir(dir)) {
        take(entries, entry->d_name);
    }
    std::sort(entries.marked.begin(), entries.marked.end());
    return entries;
}

std::optional<SetEntries> SetEntries::read(int folder) {
    // The listing read in large pieces straight from the kernel: no stream set up around it.
    SetEntries entries;
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const long got = ::getdents64(folder, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            take(entries, entry->d_name);
            at += entry->d_reclen;
        }
    }
    std::sort(entries.marked.begin(), entries.marked.end());
    return entries;
}

bool SetEntries::changing(const std::string& slug) const {
    return std::binary_search(marked.begin(), marked.end(), slug);
}

} // namespace korvanta
