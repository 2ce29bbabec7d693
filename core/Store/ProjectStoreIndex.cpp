// Counting a set's icons through its index, and keeping the indexes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/StepHook.hpp"
#include "core/Store/IconIndex.hpp"
#include "core/Store/IconReader.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetEntries.hpp"
#include "core/Store/SetID.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// Whether an index folder's entry is the temporary file of an index write that never finished.
bool isTemporary(const std::string& name) { return name.starts_with(".") && name.ends_with(".tmp"); }

} // namespace

std::map<std::string, IconCounts> ProjectStore::countIcons(const std::vector<std::string>& sets) const {
    // Taken before any record's status: a stamp older than this tick changes with every change.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    int error = 0;
    const OpenFolder indexes = OpenFolder::open(root_, fs::path(folderName) / IconIndex::folderName, &error);
    std::map<std::string, IconCounts> counts;
    std::vector<std::pair<std::string, IconIndex>> renewed;
    for (const auto& set : sets) {
        if (!SetID::isValid(set)) {
            continue;
        }
        std::optional<IconIndex> kept;
        if (indexes) {
            if (auto bytes = FileBytes::readRecordAt(indexes.fd(), set)) {
                kept = IconIndex::decoded(*bytes);
            }
        }
        std::optional<IconIndex> fresh;
        if (auto count = countSet(set, kept ? &*kept : nullptr, now, fresh)) {
            counts.emplace(set, *count);
        }
        if (fresh) {
            renewed.emplace_back(set, std::move(*fresh));
        }
    }
    if (!renewed.empty()) {
        const_cast<ProjectStore*>(this)->keepIndexes(renewed);
    }
    return counts;
}

std::optional<IconCounts> ProjectStore::countSet(const std::string& set, const IconIndex* kept,
                                                 const struct timespec& now, std::optional<IconIndex>& renewed) const {
    const fs::path folder = setDir(set);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::optional<SetEntries> read = SetEntries::read(fd);
    if (!read) {
        return std::nullopt;
    }
    const SetEntries& entries = *read;

    // The count costs one status call per icon folder while every record is as the index knows
    // it; a record is read, and the index made again, only where one is not.
    IconCounts count;
    std::size_t known = 0;
    bool same = kept != nullptr;
    auto tally = [&](IconIndex::State state) {
        count.live += state == IconIndex::State::live ? 1 : 0;
        count.archived += state == IconIndex::State::archived ? 1 : 0;
    };
    auto stateOf = [](const Icon& icon) { return icon.archived ? IconIndex::State::archived : IconIndex::State::live; };
    // "<slug>/icon.json", made in place for each icon folder.
    constexpr std::string_view recordFile = recordName;
    char record[Slug::maxLength + 1 + recordFile.size() + 1];
    std::vector<const IconIndex::Entry*> matched;
    matched.reserve(entries.names.size());
    std::vector<IconIndex::Entry> fresh;
    for (const auto& name : entries.names) {
        if (entries.changing(name)) {
            // A change committed and not yet carried out: finished first and read with care, as
            // the listing does. Its state is not kept: it has only just changed.
            finishPendingCommit(set, name);
            try {
                tally(stateOf(snapshot(set, name).icon));
            } catch (const StoreError&) {
            }
            same = false;
            continue;
        }
        std::memcpy(record, name.data(), name.size());
        record[name.size()] = '/';
        std::memcpy(record + name.size() + 1, recordFile.data(), recordFile.size());
        record[name.size() + 1 + recordFile.size()] = '\0';
        struct stat info {};
        if (::fstatat(fd, record, &info, 0) != 0) {
            continue; // no record: no icon, as in the listing
        }
        const IconIndex::Stamp stamp = IconIndex::Stamp::of(info);
        if (const IconIndex::Entry* entry = kept ? kept->find(name) : nullptr; entry && entry->stamp == stamp) {
            tally(entry->state);
            matched.push_back(entry);
            ++known;
            continue;
        }
        same = false;
        // Read as the listing reads it: taken after the stamp, so the state is of that version
        // or a later one, which has another stamp.
        StepHook::reach("countIcons.recordRead");
        IconIndex::State state = IconIndex::State::none;
        try {
            if (auto bytes = FileBytes::readRecordBeneath(fd, record)) {
                std::optional<Icon> quick = IconReader::read(*bytes);
                state = stateOf(quick ? *quick : Icon::fromJSON(StateCoding::parse(*bytes)));
            }
        } catch (const std::exception&) {
            // Broken, half-written and newer-schema icons are no icons of the listing.
        }
        tally(state);
        if (IconIndex::lasting(info, now)) {
            fresh.push_back(IconIndex::Entry{name, state, stamp});
        }
    }
    // Kept as it is when every entry it holds was met again, unchanged, and nothing else.
    if (same && known == kept->entries.size()) {
        return count;
    }
    fresh.reserve(fresh.size() + matched.size());
    for (const IconIndex::Entry* entry : matched) {
        fresh.push_back(*entry);
    }
    IconIndex index = IconIndex::of(std::move(fresh));
    if (!kept || index != *kept) {
        renewed = std::move(index);
    }
    return count;
}

void ProjectStore::keepIndexes(const std::vector<std::pair<std::string, IconIndex>>& indexes) {
    ifLockFree([&] {
        OpenFolder state = OpenFolder::open(root_, folderName);
        if (!state) {
            return;
        }
        int error = state.makeFolder(IconIndex::folderName);
        if (error != 0 && error != EEXIST) {
            return;
        }
        // Reached without a link, as every folder of the state folder.
        OpenFolder folder = state.child(IconIndex::folderName);
        if (!folder) {
            return;
        }
        const fs::path shown = stateRoot_ / IconIndex::folderName;
        OpenFolder sets = state.child("sets");
        for (const auto& name : folder.names()) {
            // Under the lock no index is being written: a temporary file is a left-over, and the
            // index of a set that is gone goes too.
            bool gone = SetID::isValid(name) && sets && !sets.entry(name);
            if (isTemporary(name) || gone) {
                folder.removeFile(name);
            }
        }
        for (const auto& [set, index] : indexes) {
            try {
                AtomicFile::writeAt(index.encoded(), folder, set, shown / set, 0644, AtomicFile::Flush::byCaller);
            } catch (const StoreError&) {
                // A cache: what cannot be written is counted again next time.
            }
        }
    });
}

bool ProjectStore::ifLockFree(const std::function<void()>& body) {
    std::unique_lock<std::recursive_mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        return false;
    }
    if (depth_ > 0) {
        body(); // this thread holds the lock already
        return true;
    }
    OpenFolder state = OpenFolder::open(root_, folderName);
    int fd = state ? ::openat(state.fd(), ".lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644) : -1;
    if (fd < 0) {
        return false;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    depth_ = 1;
    heldSince_ = std::chrono::steady_clock::now();
    struct Release {
        ProjectStore* store;
        ~Release() {
            store->lockHeld_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                                      store->heldSince_)
                                    .count();
            store->depth_ = 0;
            ::flock(store->fd_, LOCK_UN);
            ::close(store->fd_);
            store->fd_ = -1;
        }
    } release{this};
    body();
    return true;
}

} // namespace korvanta
