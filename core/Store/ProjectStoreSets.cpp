// Set operations and icon listing of the project store.
#include <algorithm>
#include <cerrno>
#include <system_error>

#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/FileBytes.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Store/ChatSessions.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetID.hpp"
#include "core/Store/SetTitle.hpp"
#include "core/Store/Slug.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/StepHook.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta {

namespace fs = std::filesystem;

std::vector<IconSet> ProjectStore::readSets() const {
    std::vector<std::string> ids = setIDs();
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return SetID::newestFirst(a, b); });
    std::vector<IconSet> sets;
    sets.reserve(ids.size());
    for (const auto& id : ids) {
        try {
            IconSet set = decode<IconSet>(setURL(id), "set " + id);
            set.id = id;
            sets.push_back(std::move(set));
        } catch (const StoreError&) {
            // A set being written, broken or of a newer schema is left out of the listing.
        }
    }
    return sets;
}

IconSet ProjectStore::readSet(const std::string& id) const {
    validateSetID(id);
    IconSet set = decode<IconSet>(setURL(id), "Set " + id);
    set.id = id;
    return set;
}

IconSet ProjectStore::renameSet(const std::string& id, std::string_view title) {
    if (auto problem = SetTitle::problem(title)) {
        throw StoreError::invalidArgument(*problem);
    }
    std::string trimmed = SetTitle::stored(title);
    validateSetID(id);
    return exclusive([&] {
        IconSet set = readSet(id);
        set.title = trimmed;
        writeJSON(set, setURL(id));
        return set;
    });
}

IconSet ProjectStore::setChat(const std::string& id, const std::string& harness,
                              const std::optional<std::string>& session) {
    validateSetID(id);
    return exclusive([&] {
        IconSet set = readSet(id);
        if (session) {
            set.chat[harness] = *session;
            ChatSessions::record(*session, set.chatHistory, harness);
        } else {
            set.chat.erase(harness);
        }
        writeJSON(set, setURL(id));
        return set;
    });
}

IconSet ProjectStore::setSetArchived(const std::string& id, bool archived) {
    validateSetID(id);
    return exclusive([&] {
        IconSet set = readSet(id);
        set.archived = archived;
        writeJSON(set, setURL(id));
        return set;
    });
}

void ProjectStore::deleteSet(const std::string& id) {
    validateSetID(id);
    exclusive([&] {
        OpenFolder sets = openState("sets");
        auto entry = sets.entry(id);
        if (!entry) {
            throw StoreError::notFound("Set " + id + " not found");
        }
        if (S_ISLNK(entry->st_mode)) {
            // A link in a set's place is removed as the link; what it points at stays.
            if (int error = sets.removeFile(id); error != 0) {
                throw StoreError::io("Cannot remove " + setDir(id).string() + StoreError::errnoSuffix(error));
            }
            return;
        }
        if (!S_ISDIR(entry->st_mode)) {
            throw StoreError::notFound("Set " + id + " not found");
        }
        // Its number stays handed out after the folder is gone.
        if (auto number = SetID::number(id)) {
            noteSetNumber(*number);
        }
        std::string aside = "." + id + ".deleted-" + UUID::make();
        if (int error = sets.renameNoReplace(id, sets, aside); error != 0) {
            throw StoreError::io("Cannot move " + setDir(id).string() + " aside" + StoreError::errnoSuffix(error));
        }
        StepHook::reach("deleteSet.movedAside");
        // A folder that cannot be removed whole stays hidden until the next store check.
        sets.removeTree(aside);
    });
}

IconSnapshot ProjectStore::snapshot(const std::string& set, const std::string& slug) const {
    fs::path folder = iconFolder(set, slug);
    fs::path record = folder / recordName;
    fs::path image = folder / imageName;
    fs::path pending = folder / ".commit";
    struct stat info {};
    for (int attempt = 0;; ++attempt) {
        if (::lstat(pending.c_str(), &info) == 0) {
            // A committed change still being carried out: finish it (or wait for its writer).
            finishPendingCommit(set, slug);
        }
        struct stat before {};
        bool hadRecord = ::stat(record.c_str(), &before) == 0;
        Icon icon = decode<Icon>(record, "Icon " + set + "/" + slug);
        icon.slug = slug;
        auto stamp = FileStamp::of(image);
        // A change committed while this read ran shows as a new record or a pending commit:
        // read again, so the record and the image stamp belong to one version.
        struct stat after {};
        bool settled = ::lstat(pending.c_str(), &info) != 0 && hadRecord && ::stat(record.c_str(), &after) == 0 &&
                       after.st_ino == before.st_ino && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                       after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
        if (settled || attempt >= 3) {
            return IconSnapshot(std::move(icon), set, folder, image, stamp);
        }
    }
}

void ProjectStore::finishPendingCommit(const std::string& set, const std::string& slug) const {
    if (!SetID::isValid(set) || !Slug::isValid(slug)) {
        return;
    }
    auto* store = const_cast<ProjectStore*>(this);
    try {
        store->exclusive([&] {
            OpenFolder icon = openIcon(set, slug);
            store->rollForward(icon, iconFolder(set, slug), nullptr);
        });
    } catch (const StoreError&) {
        // The writer still holds the lock or the folder went: read what is there.
    }
}

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether a folder stamped so may still change without its stamp showing it. A change is stamped
// with the coarse clock's last tick on most file systems, so a stamp older than that tick is
// passed by every later change; file systems that stamp whole seconds (or two) leave the
// nanoseconds at 0, and there the last two seconds count as now.
bool recent(const struct timespec& stamp, const struct timespec& now) {
    struct timespec until = stamp;
    if (stamp.tv_nsec == 0) {
        until.tv_sec += 2;
    }
    return until.tv_sec > now.tv_sec || (until.tv_sec == now.tv_sec && until.tv_nsec >= now.tv_nsec);
}

// A set folder's entries: its icon folders by name, and the slugs marked as changing.
struct SetEntries {
    std::vector<std::string> names;
    std::vector<std::string> marked; // sorted

    static SetEntries read(DIR* dir) {
        SetEntries entries;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (Slug::isValid(name)) {
                entries.names.emplace_back(name);
            } else if (auto slug = ProjectStore::markedSlug(name)) {
                entries.marked.push_back(std::move(*slug));
            }
        }
        std::sort(entries.marked.begin(), entries.marked.end());
        return entries;
    }
    bool changing(const std::string& slug) const { return std::binary_search(marked.begin(), marked.end(), slug); }
};

void sortOldestFirst(std::vector<IconSnapshot>& icons) {
    std::stable_sort(icons.begin(), icons.end(), [](const IconSnapshot& a, const IconSnapshot& b) {
        if (a.icon.created != b.icon.created) {
            return a.icon.created < b.icon.created;
        }
        return a.icon.slug < b.icon.slug;
    });
}

} // namespace

std::optional<std::vector<IconSnapshot>> ProjectStore::readSettledIcons(const std::string& set,
                                                                       const fs::path& folder) const {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw StoreError::notFound("Set " + set + " not found at " + folder.string());
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        throw StoreError::notFound("Set " + set + " not found at " + folder.string());
    }
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    struct stat before {};
    if (::fstat(fd, &before) != 0 || recent(before.st_mtim, now) || recent(before.st_ctim, now)) {
        return std::nullopt;
    }
    const SetEntries entries = SetEntries::read(dir);
    std::vector<IconSnapshot> icons;
    icons.reserve(entries.names.size());
    for (const auto& name : entries.names) {
        try {
            if (entries.changing(name)) {
                // A change committed and not yet carried out: finished first, then read with care.
                finishPendingCommit(set, name);
                icons.push_back(snapshot(set, name));
                continue;
            }
            auto bytes = FileBytes::readRecordBeneath(fd, name + "/" + recordName);
            if (!bytes) {
                continue;
            }
            Icon icon = Icon::fromJSON(StateCoding::parse(*bytes));
            icon.slug = name;
            struct stat image {};
            std::optional<FileStamp> stamp;
            if (::fstatat(fd, (name + "/" + imageName).c_str(), &image, 0) == 0) {
                stamp = FileStamp::of(image);
            }
            fs::path iconFolder = folder / name;
            fs::path imageURL = iconFolder / imageName;
            icons.emplace_back(std::move(icon), set, std::move(iconFolder), std::move(imageURL), stamp);
        } catch (const std::exception&) {
            // Broken, half-written and newer-schema icons drop out of the listing.
        }
    }
    // Nothing in the set folder changed while its icons were read (a change of an icon's images
    // always passes through it): record and image of each icon belong to one version.
    struct stat after {};
    if (::fstat(fd, &after) != 0 || !sameTime(after.st_mtim, before.st_mtim) ||
        !sameTime(after.st_ctim, before.st_ctim)) {
        return std::nullopt;
    }
    return icons;
}

std::vector<IconSnapshot> ProjectStore::readIcons(const std::string& set) const {
    validateSetID(set);
    fs::path folder = setDir(set);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto icons = readSettledIcons(set, folder)) {
            sortOldestFirst(*icons);
            return std::move(*icons);
        }
    }
    // The set is changing right now: each icon is read on its own, again while it changes.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        throw StoreError::notFound("Set " + set + " not found at " + folder.string());
    }
    const SetEntries entries = SetEntries::read(dir);
    ::closedir(dir);
    std::vector<IconSnapshot> icons;
    icons.reserve(entries.names.size());
    for (const auto& name : entries.names) {
        try {
            if (entries.changing(name)) {
                finishPendingCommit(set, name);
            }
            icons.push_back(snapshot(set, name));
        } catch (const StoreError&) {
            // Broken, half-written and newer-schema icons drop out of the listing.
        }
    }
    sortOldestFirst(icons);
    return icons;
}

IconSnapshot ProjectStore::readIcon(const std::string& set, const std::string& slug) const {
    validateSetID(set);
    Slug::validate(slug, "icon");
    return snapshot(set, slug);
}

} // namespace korvanta
