// The icon writer: new icons, in-place refinements and image swaps from the command-line tool.
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/StepHook.hpp"
#include "core/Base/UUID.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetID.hpp"
#include "core/Store/Slug.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

bool existsFollowingLinks(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool refersTo(const IconRef& ref, const std::string& set, const std::string& slug) {
    return ref.set && ref.icon && *ref.set == set && *ref.icon == slug;
}

template <typename T>
std::optional<std::vector<T>> appended(const std::optional<std::vector<T>>& carried, const std::vector<T>& more) {
    if (more.empty()) {
        return carried;
    }
    std::vector<T> all = carried.value_or(std::vector<T>{});
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// The caller's image files that went into a hidden folder, given back when the change fails.
class Handover {
public:
    Handover(const OpenFolder& into, fs::path shown) : into_(into), shown_(std::move(shown)) {}

    void move(const fs::path& source, const std::string& name) {
        AtomicFile::moveAt(source, into_, name, shown_ / name);
        moved_.emplace_back(source, name);
        StepHook::reach("place." + name);
    }
    // Back to where they came from; false when one of them could not go back.
    bool giveBack() {
        bool all = true;
        for (const auto& [source, name] : moved_) {
            if (::renameat(into_.fd(), name.c_str(), AT_FDCWD, source.c_str()) != 0) {
                all = false;
            }
        }
        moved_.clear();
        return all;
    }

private:
    const OpenFolder& into_;
    fs::path shown_;
    std::vector<std::pair<fs::path, std::string>> moved_;
};

} // namespace

IconSnapshot ProjectStore::addIcon(const AddIconArguments& arguments) {
    const std::string& set = arguments.set;
    const std::string& slug = arguments.slug;
    checkPair(set, slug);
    std::string title = TextRules::trimmed(arguments.title);
    if (title.empty()) {
        throw StoreError::invalidArgument("An icon needs a title");
    }
    if (!existsFollowingLinks(arguments.image)) {
        throw StoreError::notFound("Image not found: " + arguments.image.string());
    }
    for (const auto& extra : {arguments.raw, arguments.original}) {
        if (extra && !existsFollowingLinks(*extra)) {
            throw StoreError::notFound("Image not found: " + extra->string());
        }
    }

    return exclusive([&] {
        if (!existsFollowingLinks(setURL(set))) {
            throw StoreError::notFound("Set " + set + " does not exist");
        }
        const auto& parent = arguments.parent;
        bool parentIsSelf = parent && parent->set == set && parent->icon == slug;
        if (parent && !parentIsSelf) {
            // The parent's texts come from outside: they form a path only once they are a set id and a slug.
            validateSetID(parent->set);
            Slug::validate(parent->icon, "icon");
            if (!existsFollowingLinks(iconRecordURL(parent->set, parent->icon))) {
                throw StoreError::notFound("Parent icon " + parent->set + "/" + parent->icon + " does not exist");
            }
        }

        fs::path folder = iconFolder(set, slug);
        fs::path record = folder / recordName;
        std::optional<Icon> existing;
        if (isRegularFile(record)) {
            if (!arguments.replace) {
                throw StoreError::alreadyExists("Icon " + set + "/" + slug +
                                                " already exists; pick a new slug or replace it");
            }
            try {
                existing = decode<Icon>(record, "Icon " + set + "/" + slug);
            } catch (const StoreError& error) {
                if (error.kind() == StoreError::Kind::newerSchema) {
                    throw;
                }
                // An unreadable or broken record is written over as a new icon.
            }
        }

        std::optional<IconParent> iconParent;
        std::vector<IconRef> refs;
        std::string prompt;
        std::optional<std::vector<std::string>> carriedFixes;
        std::optional<std::vector<FixAttempt>> carriedAttempts;
        if (!existing) {
            if (parentIsSelf) {
                throw StoreError::invalidArgument("Icon " + set + "/" + slug + " cannot be its own parent");
            }
            iconParent = parent;
            refs = arguments.refs;
            prompt = arguments.prompt;
        } else {
            iconParent = (!parent || parentIsSelf) ? existing->parent : parent;
            bool selfReference = false;
            for (const auto& ref : arguments.refs) {
                if (refersTo(ref, set, slug)) {
                    selfReference = true;
                    break;
                }
            }
            if (selfReference) {
                carriedFixes = existing->fixes.value_or(std::vector<std::string>{});
                carriedFixes->push_back(arguments.prompt);
                prompt = existing->prompt;
                carriedAttempts = existing->fixAttempts;
            } else {
                prompt = arguments.prompt;
            }
            for (const auto& ref : arguments.refs) {
                if (!refersTo(ref, set, slug)) {
                    refs.push_back(ref);
                }
            }
            if (refs.empty()) {
                refs = existing->refs;
            }
        }

        Icon icon;
        icon.slug = slug;
        icon.title = title;
        icon.created = existing ? existing->created : StateCoding::wholeSeconds(arguments.created);
        icon.by = arguments.by;
        icon.mode = iconParent ? IconMode::refine : IconMode::generate;
        icon.prompt = prompt;
        icon.parent = iconParent;
        icon.refs = refs;
        icon.generator = arguments.generator;
        icon.image = arguments.imageInfo;
        if (existing) {
            icon.archived = existing->archived;
            icon.favorite = existing->favorite;
            icon.chat = existing->chat;
            icon.chatHistory = existing->chatHistory;
        }
        icon.fixes = appended(carriedFixes, arguments.fixes);
        icon.fixAttempts = appended(carriedAttempts, arguments.fixAttempts);

        std::vector<ImageChange> images{{arguments.original, originalImageName},
                                        {arguments.raw, rawImageName},
                                        {arguments.image, imageName}};
        OpenFolder setFolder = openSet(set);
        auto entry = setFolder.entry(slug);
        if (entry && !S_ISDIR(entry->st_mode)) {
            throw StoreError::io("Cannot write " + folder.string() + ": it is a link or not a folder");
        }
        if (entry) {
            // An icon in place changes by one committed step: wholly old or wholly new.
            OpenFolder iconFolder = openIcon(set, slug);
            stageAndCommit(iconFolder, folder, images, icon);
        } else {
            placeNewIcon(setFolder, set, slug, images, icon);
        }
        fs::path image = folder / imageName;
        return IconSnapshot(std::move(icon), set, folder, image, FileStamp::of(image));
    });
}

void ProjectStore::placeNewIcon(const OpenFolder& setFolder, const std::string& set, const std::string& slug,
                                const std::vector<ImageChange>& images, const Icon& icon) {
    // A new icon is built under a hidden name and appears complete, by one rename.
    std::string hidden = "." + slug + ".new-" + UUID::make();
    fs::path shown = setDir(set) / hidden;
    if (int error = setFolder.makeFolder(hidden); error != 0) {
        throw StoreError::io("Cannot create " + shown.string() + StoreError::errnoSuffix(error));
    }
    StepHook::reach("addIcon.folderMade");
    int openError = 0;
    OpenFolder building = setFolder.child(hidden, &openError);
    if (!building) {
        throw StoreError::io("Cannot open " + shown.string() + StoreError::errnoSuffix(openError));
    }
    Handover handover(building, shown);
    try {
        for (const auto& change : images) {
            if (change.source) {
                handover.move(*change.source, change.name);
            }
        }
        writeJSON(icon, shown / recordName);
        StepHook::reach("addIcon.recordWritten");
        if (int error = setFolder.renameNoReplace(hidden, setFolder, slug); error != 0) {
            if (error == EEXIST || error == ENOTEMPTY) {
                throw StoreError::alreadyExists("Icon " + set + "/" + slug +
                                                " already exists; pick a new slug or replace it");
            }
            throw StoreError::io("Cannot move " + shown.string() + " to " + iconFolder(set, slug).string() +
                                 StoreError::errnoSuffix(error));
        }
    } catch (...) {
        if (handover.giveBack()) {
            setFolder.removeTree(hidden);
        }
        throw;
    }
    setFolder.sync();
    StepHook::reach("addIcon.renamed");
}

void ProjectStore::stageAndCommit(const OpenFolder& iconFolder, const fs::path& folder,
                                  const std::vector<ImageChange>& images, const Icon& icon) {
    rollForward(iconFolder, folder, nullptr);
    std::string stage = ".staged-" + UUID::make();
    fs::path shown = folder / stage;
    if (int error = iconFolder.makeFolder(stage); error != 0) {
        throw StoreError::io("Cannot create " + shown.string() + StoreError::errnoSuffix(error));
    }
    StepHook::reach("stage.made");
    int openError = 0;
    OpenFolder staged = iconFolder.child(stage, &openError);
    if (!staged) {
        throw StoreError::io("Cannot open " + shown.string() + StoreError::errnoSuffix(openError));
    }
    Handover handover(staged, shown);
    try {
        for (const auto& change : images) {
            if (change.source) {
                handover.move(*change.source, change.name);
            } else if (change.removeStale && iconFolder.entry(change.name)) {
                // An image the caller no longer gives goes with the change.
                AtomicFile::writeAt("", staged, change.name + ".absent", shown / (change.name + ".absent"));
            }
        }
        writeJSON(icon, shown / recordName);
        StepHook::reach("stage.recordWritten");
        if (int error = iconFolder.renameNoReplace(stage, iconFolder, ".commit"); error != 0) {
            throw StoreError::io("Cannot commit " + shown.string() + StoreError::errnoSuffix(error));
        }
    } catch (...) {
        if (handover.giveBack()) {
            iconFolder.removeTree(stage);
        }
        throw;
    }
    iconFolder.sync();
    StepHook::reach("commit.made");
    rollForward(iconFolder, folder, nullptr);
}

void ProjectStore::rollForward(const OpenFolder& iconFolder, const fs::path& folder, RecoveryReport* report) {
    auto entry = iconFolder.entry(".commit");
    if (!entry || !S_ISDIR(entry->st_mode)) {
        return;
    }
    int openError = 0;
    OpenFolder commit = iconFolder.child(".commit", &openError);
    if (!commit) {
        throw StoreError::io("Cannot open " + (folder / ".commit").string() + StoreError::errnoSuffix(openError));
    }
    // The images first, the record last; every step may be repeated after a kill.
    for (const char* name : {originalImageName, rawImageName, imageName, recordName}) {
        std::string absent = std::string(name) + ".absent";
        if (commit.entry(absent)) {
            if (int error = iconFolder.removeFile(name); error != 0) {
                throw StoreError::io("Cannot remove " + (folder / name).string() + StoreError::errnoSuffix(error));
            }
            commit.removeFile(absent);
            StepHook::reach("commit.removed");
        }
        if (commit.hasRegularFile(name)) {
            if (int error = commit.rename(name, iconFolder, name); error != 0) {
                throw StoreError::io("Cannot move " + (folder / ".commit" / name).string() + " to " +
                                     (folder / name).string() + StoreError::errnoSuffix(error));
            }
            StepHook::reach(std::string("commit.") + name);
        }
    }
    iconFolder.sync();
    iconFolder.removeTree(".commit");
    iconFolder.sync();
    if (report) {
        report->completed.push_back(folder);
    }
    StepHook::reach("commit.finished");
}

IconSnapshot ProjectStore::replaceImage(const std::string& set, const std::string& slug, const fs::path& image,
                                        const fs::path& raw, const ImageInfo& imageInfo,
                                        const std::optional<FileStamp>& stamp) {
    return exclusive([&] {
        checkPair(set, slug);
        IconSnapshot icon = snapshot(set, slug);
        if (icon.stamp != stamp) {
            throw StoreError::invalidArgument("Icon " + set + "/" + slug +
                                              " changed while it was being fitted; it was kept");
        }
        icon.icon.image = imageInfo;
        OpenFolder iconFolder = openIcon(set, slug);
        stageAndCommit(iconFolder, icon.folder, {{raw, rawImageName}, {image, imageName}}, icon.icon);
        icon.stamp = FileStamp::of(icon.imageURL);
        return icon;
    });
}

IconSnapshot ProjectStore::setAlpha(const std::string& set, const std::string& slug, bool alpha) {
    return exclusive([&] {
        checkPair(set, slug);
        IconSnapshot icon = snapshot(set, slug);
        icon.icon.image.alpha = alpha;
        writeJSON(icon.icon, icon.folder / recordName);
        return icon;
    });
}

IconSnapshot ProjectStore::addFixAttempts(const std::string& set, const std::string& slug,
                                          const std::vector<FixAttempt>& attempts) {
    return exclusive([&] {
        checkPair(set, slug);
        IconSnapshot icon = snapshot(set, slug);
        icon.icon.fixAttempts = appended(icon.icon.fixAttempts, attempts);
        writeJSON(icon.icon, icon.folder / recordName);
        return icon;
    });
}

} // namespace korvanta
