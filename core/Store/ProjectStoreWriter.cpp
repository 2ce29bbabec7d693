// The icon writer: new icons, in-place refinements and image swaps from the command-line tool.
#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/AtomicFile.hpp"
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

// Puts a given image in place, or removes a stale one the caller no longer gives.
void placeOptional(const std::optional<fs::path>& source, const fs::path& destination) {
    if (source) {
        AtomicFile::move(*source, destination);
        return;
    }
    struct stat info {};
    if (::lstat(destination.c_str(), &info) != 0) {
        return;
    }
    if (::unlink(destination.c_str()) != 0 && errno != ENOENT) {
        int error = errno;
        throw StoreError::io("Cannot remove " + destination.string() + ": " + std::generic_category().message(error));
    }
}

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

        makeDirectory(folder);
        placeOptional(arguments.original, folder / originalImageName);
        placeOptional(arguments.raw, folder / rawImageName);
        fs::path image = folder / imageName;
        AtomicFile::move(arguments.image, image);
        writeJSON(icon, record);
        return IconSnapshot(std::move(icon), set, folder, image, FileStamp::of(image));
    });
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
        AtomicFile::move(raw, icon.folder / rawImageName);
        AtomicFile::move(image, icon.imageURL);
        icon.icon.image = imageInfo;
        writeJSON(icon.icon, icon.folder / recordName);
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
