// Set operations and icon listing of the project store.
#include <algorithm>
#include <cerrno>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>

#include "core/Store/ChatSessions.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetID.hpp"
#include "core/Store/Slug.hpp"
#include "core/Base/TextRules.hpp"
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
    std::string trimmed = TextRules::trimmed(title);
    if (trimmed.empty()) {
        throw StoreError::invalidArgument("A set needs a title");
    }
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
        fs::path folder = setDir(id);
        if (!isDirectory(folder)) {
            throw StoreError::notFound("Set " + id + " not found");
        }
        fs::path aside = setsDir() / ("." + id + ".deleted-" + UUID::make());
        if (::rename(folder.c_str(), aside.c_str()) != 0) {
            int error = errno;
            throw StoreError::io("Cannot move " + folder.string() + " aside" + StoreError::errnoSuffix(error));
        }
        std::error_code ignored;
        fs::remove_all(aside, ignored);
    });
}

IconSnapshot ProjectStore::snapshot(const std::string& set, const std::string& slug) const {
    fs::path folder = iconFolder(set, slug);
    Icon icon = decode<Icon>(folder / recordName, "Icon " + set + "/" + slug);
    icon.slug = slug;
    fs::path image = folder / imageName;
    auto stamp = FileStamp::of(image);
    return IconSnapshot(std::move(icon), set, folder, image, stamp);
}

std::vector<IconSnapshot> ProjectStore::readIcons(const std::string& set) const {
    validateSetID(set);
    fs::path folder = setDir(set);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        throw StoreError::notFound("Set " + set + " not found at " + folder.string());
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (Slug::isValid(name)) {
            names.push_back(std::move(name));
        }
    }
    ::closedir(dir);
    std::vector<IconSnapshot> icons;
    icons.reserve(names.size());
    for (const auto& name : names) {
        try {
            icons.push_back(snapshot(set, name));
        } catch (const StoreError&) {
            // Broken, half-written and newer-schema icons drop out of the listing.
        }
    }
    std::stable_sort(icons.begin(), icons.end(), [](const IconSnapshot& a, const IconSnapshot& b) {
        if (a.icon.created != b.icon.created) {
            return a.icon.created < b.icon.created;
        }
        return a.icon.slug < b.icon.slug;
    });
    return icons;
}

IconSnapshot ProjectStore::readIcon(const std::string& set, const std::string& slug) const {
    validateSetID(set);
    Slug::validate(slug, "icon");
    return snapshot(set, slug);
}

} // namespace korvanta
