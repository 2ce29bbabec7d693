// Icon commands of the project store: flags, chat sessions, duplicate and delete.
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/DiskFlush.hpp"
#include "core/Store/ChatSessions.hpp"
#include "core/Store/IconStage.hpp"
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
    return changeIcon(set, slug, [&](Icon& icon) {
        if (session) {
            icon.chat[harness] = *session;
            ChatSessions::record(*session, icon.chatHistory, harness);
        } else {
            icon.chat.erase(harness);
        }
    });
}

IconSnapshot ProjectStore::setArchived(const std::string& set, const std::string& slug, bool archived) {
    return changeIcon(set, slug, [&](Icon& icon) { icon.archived = archived; });
}

IconSnapshot ProjectStore::setFavorite(const std::string& set, const std::string& slug, bool favorite) {
    return changeIcon(set, slug, [&](Icon& icon) { icon.favorite = favorite; });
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

std::string ProjectStore::moveIconAside(const std::string& set, const std::string& slug) {
    checkPair(set, slug);
    OpenFolder setFolder = openSet(set);
    auto entry = setFolder.entry(slug);
    if (entry && S_ISLNK(entry->st_mode)) {
        // A link in an icon's place is removed as the link; what it points at stays.
        if (int error = setFolder.removeFile(slug); error != 0) {
            throw StoreError::io("Cannot remove " + iconFolder(set, slug).string() + StoreError::errnoSuffix(error));
        }
        return {};
    }
    if (!entry || !S_ISDIR(entry->st_mode)) {
        throw StoreError::notFound("Icon " + set + "/" + slug + " not found");
    }
    std::string aside = "." + slug + ".deleted-" + UUID::make();
    if (int error = setFolder.renameNoReplace(slug, setFolder, aside); error != 0) {
        throw StoreError::io("Cannot move " + iconFolder(set, slug).string() + " aside" + StoreError::errnoSuffix(error));
    }
    StepHook::reach("deleteIcon.movedAside");
    return aside;
}

void ProjectStore::removeAside(const std::string& set, const std::string& aside) const {
    if (aside.empty()) {
        return;
    }
    int error = 0;
    // A folder that cannot be removed whole stays hidden until the next store check.
    if (OpenFolder setFolder = OpenFolder::open(root_, fs::path(folderName) / "sets" / set, &error)) {
        setFolder.removeTree(aside);
    }
}

void ProjectStore::deleteIcon(const std::string& set, const std::string& slug) {
    checkPair(set, slug);
    // Gone for every reader at the rename; its files are removed after the lock.
    std::string aside = exclusive([&] { return moveIconAside(set, slug); });
    removeAside(set, aside);
}

std::vector<StoreResult<std::monostate>> ProjectStore::deleteIcons(const std::vector<IconPair>& icons) {
    std::vector<std::pair<std::string, std::string>> asides;
    auto results = exclusive([&] {
        std::vector<StoreResult<std::monostate>> list;
        list.reserve(icons.size());
        for (const auto& pair : icons) {
            list.push_back(StoreResult<std::monostate>::of([&] {
                asides.emplace_back(pair.set, exclusive([&] { return moveIconAside(pair.set, pair.slug); }));
            }));
        }
        return list;
    });
    for (const auto& [set, aside] : asides) {
        removeAside(set, aside);
    }
    return results;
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

// A duplicate made under the lock into a hidden folder of its set, flushed after the lock and
// put in place under it again.
struct ProjectStore::CopyStage {
    std::string set;
    std::string source;
    std::string sourceTitle;
    Icon record;
    std::unique_ptr<IconStage> stage;
};

std::unique_ptr<ProjectStore::CopyStage> ProjectStore::stageCopy(const std::string& set, const std::string& slug,
                                                                 Date now) {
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
    auto copy = std::make_unique<CopyStage>();
    copy->set = set;
    copy->source = slug;
    copy->sourceTitle = source.icon.title;
    copy->record = source.icon;
    copy->record.slug = name.slug;
    copy->record.title = name.title;
    copy->record.created = StateCoding::wholeSeconds(now);
    copy->record.archived = false;
    copy->record.chat.clear();
    copy->record.chatHistory.clear();

    copy->stage = std::make_unique<IconStage>(setFolder, setDir(set), name.slug, IconStage::copy);
    const OpenFolder& into = copy->stage->folder();
    // Left-overs of interrupted writes at the icon's top level are not part of the copy.
    for (const auto& entry : icon.names()) {
        if (entry.empty() || entry.front() == '.') {
            continue;
        }
        if (int error = icon.copyTree(entry, into, entry); error != 0) {
            throw StoreError::io("Cannot copy " + source.folder.string() + " to " + copy->stage->shown().string() +
                                 StoreError::errnoSuffix(error));
        }
    }
    StepHook::reach("duplicateIcon.copied");
    AtomicFile::writeAt(StateCoding::encode(copy->record.toJSON()), into, recordName,
                        copy->stage->shown() / recordName, 0644, AtomicFile::Flush::byCaller);
    StepHook::reach("duplicateIcon.recordWritten");
    return copy;
}

IconSnapshot ProjectStore::placeCopy(CopyStage& copy) {
    OpenFolder setFolder = openSet(copy.set);
    for (int attempt = 0;; ++attempt) {
        int error = copy.stage->commit(setFolder, copy.record.slug);
        if (error == 0) {
            break;
        }
        fs::path destination = setDir(copy.set) / copy.record.slug;
        if ((error != EEXIST && error != ENOTEMPTY) || attempt >= 8) {
            throw StoreError::io("Cannot move the copy to " + destination.string() + StoreError::errnoSuffix(error));
        }
        // Another copy took the name meanwhile: the next free one, its record written again.
        CopyName name = freeCopyName(copy.set, copy.source, copy.sourceTitle);
        copy.record.slug = name.slug;
        copy.record.title = name.title;
        AtomicFile::writeAt(StateCoding::encode(copy.record.toJSON()), copy.stage->folder(), recordName,
                            copy.stage->shown() / recordName);
    }
    StepHook::reach("duplicateIcon.renamed");
    checkPair(copy.set, copy.record.slug);
    return snapshot(copy.set, copy.record.slug);
}

IconSnapshot ProjectStore::duplicateIcon(const std::string& set, const std::string& slug, Date now) {
    checkPair(set, slug);
    // Copied under the lock, flushed once after it, put in place under it again.
    std::unique_ptr<CopyStage> copy = exclusive([&] { return stageCopy(set, slug, now); });
    copy->stage->flush();
    return exclusive([&] { return placeCopy(*copy); });
}

std::vector<StoreResult<IconSnapshot>> ProjectStore::duplicateIcons(const std::vector<IconPair>& icons, Date now) {
    std::vector<std::optional<StoreResult<IconSnapshot>>> failed(icons.size());
    std::vector<std::unique_ptr<CopyStage>> copies(icons.size());
    exclusive([&] {
        for (std::size_t i = 0; i < icons.size(); ++i) {
            try {
                checkPair(icons[i].set, icons[i].slug);
                copies[i] = exclusive([&] { return stageCopy(icons[i].set, icons[i].slug, now); });
            } catch (...) {
                failed[i] = StoreResult<IconSnapshot>::failure(std::current_exception());
            }
        }
    });
    // One flush for every copy.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (copies[i]) {
            try {
                copies[i]->stage->flush();
            } catch (...) {
                failed[i] = StoreResult<IconSnapshot>::failure(std::current_exception());
                copies[i].reset();
                continue;
            }
            break;
        }
    }
    return exclusive([&] {
        std::vector<StoreResult<IconSnapshot>> results;
        results.reserve(icons.size());
        for (std::size_t i = 0; i < icons.size(); ++i) {
            if (failed[i]) {
                results.push_back(std::move(*failed[i]));
            } else {
                results.push_back(StoreResult<IconSnapshot>::of([&] { return placeCopy(*copies[i]); }));
            }
        }
        return results;
    });
}

} // namespace korvanta
