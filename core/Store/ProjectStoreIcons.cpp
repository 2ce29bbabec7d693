// Icon commands of the project store: flags, chat sessions, duplicate and delete.
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include "core/Store/ChatSessions.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/Slug.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/StepHook.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// The copy base keeps room for "-copy-9999" within the slug limit.
constexpr std::size_t copySuffixRoom = 10;

// Shared locks on the lock files of an icon's build folders, released when it goes.
class BuildLocks {
public:
    BuildLocks() = default;
    BuildLocks(const BuildLocks&) = delete;
    BuildLocks& operator=(const BuildLocks&) = delete;
    ~BuildLocks() { release(); }

    void keep(int fd) { fds_.push_back(fd); }
    void release() {
        for (int fd : fds_) {
            ::close(fd);
        }
        fds_.clear();
    }

private:
    std::vector<int> fds_;
};

bool isNumberScalar(char32_t scalar) {
    return u_getNumericValue(static_cast<UChar32>(scalar)) != U_NO_NUMERIC_VALUE;
}

} // namespace

void ProjectStore::checkPair(const std::string& set, const std::string& slug) const {
    validateSetID(set);
    Slug::validate(slug, "icon");
}

// MARK: flags and chat

IconSnapshot ProjectStore::setIconChat(const std::string& set, const std::string& slug, const std::string& harness,
                                       const std::optional<std::string>& session) {
    return exclusive([&] {
        checkPair(set, slug);
        IconSnapshot icon = snapshot(set, slug);
        if (session) {
            icon.icon.chat[harness] = *session;
            ChatSessions::record(*session, icon.icon.chatHistory, harness);
        } else {
            icon.icon.chat.erase(harness);
        }
        writeJSON(icon.icon, icon.folder / recordName);
        return icon;
    });
}

IconSnapshot ProjectStore::setArchived(const std::string& set, const std::string& slug, bool archived) {
    return exclusive([&] {
        checkPair(set, slug);
        IconSnapshot icon = snapshot(set, slug);
        icon.icon.archived = archived;
        writeJSON(icon.icon, icon.folder / recordName);
        return icon;
    });
}

IconSnapshot ProjectStore::setFavorite(const std::string& set, const std::string& slug, bool favorite) {
    return exclusive([&] {
        checkPair(set, slug);
        IconSnapshot icon = snapshot(set, slug);
        icon.icon.favorite = favorite;
        writeJSON(icon.icon, icon.folder / recordName);
        return icon;
    });
}

std::vector<StoreResult<IconSnapshot>> ProjectStore::setArchived(const std::vector<IconPair>& icons, bool archived) {
    return exclusive([&] {
        std::vector<StoreResult<IconSnapshot>> results;
        results.reserve(icons.size());
        for (const auto& pair : icons) {
            results.push_back(StoreResult<IconSnapshot>::of([&] { return setArchived(pair.set, pair.slug, archived); }));
        }
        return results;
    });
}

std::vector<StoreResult<IconSnapshot>> ProjectStore::setFavorite(const std::vector<IconPair>& icons, bool favorite) {
    return exclusive([&] {
        std::vector<StoreResult<IconSnapshot>> results;
        results.reserve(icons.size());
        for (const auto& pair : icons) {
            results.push_back(StoreResult<IconSnapshot>::of([&] { return setFavorite(pair.set, pair.slug, favorite); }));
        }
        return results;
    });
}

// MARK: delete

void ProjectStore::deleteIcon(const std::string& set, const std::string& slug) {
    checkPair(set, slug);
    exclusive([&] {
        OpenFolder setFolder = openSet(set);
        auto entry = setFolder.entry(slug);
        if (entry && S_ISLNK(entry->st_mode)) {
            // A link in an icon's place is removed as the link; what it points at stays.
            if (int error = setFolder.removeFile(slug); error != 0) {
                throw StoreError::io("Cannot remove " + iconFolder(set, slug).string() + StoreError::errnoSuffix(error));
            }
            return;
        }
        if (!entry || !S_ISDIR(entry->st_mode)) {
            throw StoreError::notFound("Icon " + set + "/" + slug + " not found");
        }
        std::string aside = "." + slug + ".deleted-" + UUID::make();
        if (int error = setFolder.renameNoReplace(slug, setFolder, aside); error != 0) {
            throw StoreError::io("Cannot move " + iconFolder(set, slug).string() + " aside" +
                                 StoreError::errnoSuffix(error));
        }
        setFolder.sync();
        StepHook::reach("deleteIcon.movedAside");
        // A folder that cannot be removed whole stays hidden until the next store check.
        setFolder.removeTree(aside);
    });
}

std::vector<StoreResult<std::monostate>> ProjectStore::deleteIcons(const std::vector<IconPair>& icons) {
    return exclusive([&] {
        std::vector<StoreResult<std::monostate>> results;
        results.reserve(icons.size());
        for (const auto& pair : icons) {
            results.push_back(StoreResult<std::monostate>::of([&] { deleteIcon(pair.set, pair.slug); }));
        }
        return results;
    });
}

// MARK: duplicate

std::string ProjectStore::strip(std::string_view text, std::string_view marker) {
    std::size_t at = text.rfind(marker);
    if (marker.empty() || at == std::string_view::npos) {
        return std::string(text);
    }
    std::string_view tail = text.substr(at + marker.size());
    if (!tail.empty()) {
        if (tail.front() != marker.front()) {
            return std::string(text);
        }
        std::u32string number = TextRules::scalars(tail.substr(1));
        if (number.empty()) {
            return std::string(text);
        }
        for (char32_t scalar : number) {
            if (!isNumberScalar(scalar)) {
                return std::string(text);
            }
        }
    }
    if (at == 0) {
        return std::string(text);
    }
    return std::string(text.substr(0, at));
}

ProjectStore::CopyName ProjectStore::freeCopyName(const std::string& set, const std::string& slug,
                                                  const std::string& title) const {
    std::string base = strip(slug, "-copy");
    if (base.size() > Slug::maxLength - copySuffixRoom) {
        base.resize(Slug::maxLength - copySuffixRoom);
    }
    while (!base.empty() && base.back() == '-') {
        base.pop_back();
    }
    std::string titleBase = strip(title, " copy");
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = n == 1 ? base + "-copy" : base + "-copy-" + std::to_string(n);
        // Checked before anything is copied, so a name that cannot be a slug leaves nothing behind.
        if (!Slug::isValid(candidate)) {
            throw StoreError::invalidArgument("Icon " + set + "/" + slug + " has no free copy name: " + candidate +
                                              " is not a valid slug");
        }
        struct stat info {};
        if (::lstat((setsDir() / set / candidate).c_str(), &info) != 0) {
            std::string copyTitle = n == 1 ? titleBase + " copy" : titleBase + " copy " + std::to_string(n);
            return {candidate, copyTitle};
        }
    }
}

IconSnapshot ProjectStore::duplicateChecked(const std::string& set, const std::string& slug, Date now) {
    IconSnapshot source = snapshot(set, slug);

    // The icon folder itself is opened without following links: a linked icon is never copied.
    OpenFolder setFolder = openSet(set);
    OpenFolder icon = openIcon(set, slug);
    rollForward(icon, source.folder, nullptr);

    BuildLocks locks;
    for (const auto& direction : buildDirections(set, slug)) {
        fs::path lockPath = direction.folder / ".lock";
        // A link planted at a build's lock file is not followed.
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            int error = errno;
            if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
                continue; // no lock file (a link is none): no build runs there
            }
            throw StoreError::io("Cannot open " + lockPath.string() + StoreError::errnoSuffix(error));
        }
        locks.keep(fd);
        int result;
        do {
            result = ::flock(fd, LOCK_SH | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            locks.release();
            throw StoreError::invalidArgument("The " + direction.name + " build of " + set + "/" + slug +
                                              " is running");
        }
    }

    CopyName name = freeCopyName(set, slug, source.icon.title);
    Icon copy = source.icon;
    copy.slug = name.slug;
    copy.title = name.title;
    copy.created = StateCoding::wholeSeconds(now);
    copy.archived = false;
    copy.chat.clear();
    copy.chatHistory.clear();

    std::string hidden = "." + name.slug + ".copy-" + UUID::make();
    fs::path temporary = setDir(set) / hidden;
    fs::path destination = setDir(set) / name.slug;
    try {
        // Left-overs of interrupted writes at the icon's top level are not part of the copy.
        auto transient = [](std::string_view entry) { return !entry.empty() && entry.front() == '.'; };
        if (int error = setFolder.copyTree(slug, setFolder, hidden, transient); error != 0) {
            throw StoreError::io("Cannot copy " + source.folder.string() + " to " + temporary.string() +
                                 StoreError::errnoSuffix(error));
        }
        StepHook::reach("duplicateIcon.copied");
        writeJSON(copy, temporary / recordName);
        StepHook::reach("duplicateIcon.recordWritten");
        if (int error = setFolder.renameNoReplace(hidden, setFolder, name.slug); error != 0) {
            throw StoreError::io("Cannot move the copy to " + destination.string() + StoreError::errnoSuffix(error));
        }
        setFolder.sync();
        StepHook::reach("duplicateIcon.renamed");
    } catch (...) {
        setFolder.removeTree(hidden);
        throw;
    }
    checkPair(set, name.slug);
    return snapshot(set, name.slug);
}

IconSnapshot ProjectStore::duplicateIcon(const std::string& set, const std::string& slug, Date now) {
    checkPair(set, slug);
    return exclusive([&] { return duplicateChecked(set, slug, now); });
}

std::vector<StoreResult<IconSnapshot>> ProjectStore::duplicateIcons(const std::vector<IconPair>& icons, Date now) {
    return exclusive([&] {
        std::vector<StoreResult<IconSnapshot>> results;
        results.reserve(icons.size());
        for (const auto& pair : icons) {
            results.push_back(StoreResult<IconSnapshot>::of([&] {
                checkPair(pair.set, pair.slug);
                return exclusive([&] { return duplicateChecked(pair.set, pair.slug, now); });
            }));
        }
        return results;
    });
}

} // namespace korvanta
