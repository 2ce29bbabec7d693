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
#include "core/Store/IconReader.hpp"
#include "core/Store/SetEntries.hpp"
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
    exclusive([&] { removeSetFolder(id); });
}

void ProjectStore::deleteArchivedSet(const std::string& id, long iconFolders) {
    validateSetID(id);
    exclusive([&] {
        const IconSet set = readSet(id);
        if (!set.archived) {
            throw StoreError::invalidArgument("Set " + id + " is no longer archived; nothing was deleted");
        }
        const std::optional<long> counted = countIconFolders(id);
        if (!counted) {
            throw StoreError::io("Cannot list " + setDir(id).string());
        }
        if (*counted != iconFolders) {
            throw StoreError::invalidArgument("Set " + id + " holds " + std::to_string(*counted) +
                                              (*counted == 1 ? " icon" : " icons") + " now, not " +
                                              std::to_string(iconFolders) + "; nothing was deleted");
        }
        removeSetFolder(id);
    });
}

std::optional<long> ProjectStore::countIconFolders(const std::string& set) const {
    validateSetID(set);
    std::error_code error;
    fs::directory_iterator it(setDir(set), error);
    if (error) {
        return std::nullopt;
    }
    long count = 0;
    for (const auto end = fs::directory_iterator(); it != end; it.increment(error)) {
        if (error) {
            return std::nullopt;
        }
        const std::string name = it->path().filename().string();
        std::error_code statError;
        if (!name.empty() && name.front() != '.' && it->symlink_status(statError).type() == fs::file_type::directory) {
            ++count;
        }
    }
    return count;
}

void ProjectStore::removeSetFolder(const std::string& id) {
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

void sortOldestFirst(std::vector<IconSnapshot>& icons) {
    auto before = [](const IconSnapshot& a, const IconSnapshot& b) {
        if (a.icon.created != b.icon.created) {
            return a.icon.created < b.icon.created;
        }
        return a.icon.slug < b.icon.slug;
    };
    if (std::is_sorted(icons.begin(), icons.end(), before)) {
        return;
    }
    // Ordered as pointers and then moved into place once: a snapshot is costly to move about.
    std::vector<IconSnapshot*> order;
    order.reserve(icons.size());
    for (auto& icon : icons) {
        order.push_back(&icon);
    }
    std::stable_sort(order.begin(), order.end(), [&](const IconSnapshot* a, const IconSnapshot* b) { return before(*a, *b); });
    std::vector<IconSnapshot> sorted;
    sorted.reserve(icons.size());
    for (IconSnapshot* icon : order) {
        sorted.push_back(std::move(*icon));
    }
    icons = std::move(sorted);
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
    if (::fstat(fd, &before) != 0 || FileStamp::recent(before.st_mtim, now) || FileStamp::recent(before.st_ctim, now)) {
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
            std::optional<Icon> quick = IconReader::read(*bytes);
            Icon icon = quick ? std::move(*quick) : Icon::fromJSON(StateCoding::parse(*bytes));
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
