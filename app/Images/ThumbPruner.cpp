/*
 * Works out which thumbnail files are still wanted and deletes the older rest. A walk over the
 * store's sets and icons first collects, for each source file and width, the key its thumbnail is
 * named by. Only after that walk is the thumbnail folder opened and each name in it tested against
 * the keys. A set that cannot be opened for listing ends the prune before any deletion, since
 * missing keys would condemn thumbnails still in use.
 */
#include "app/Images/ThumbPruner.hpp"

#include <chrono>
#include <optional>
#include <vector>
#include <system_error>
#include <unordered_set>

#include <sys/stat.h>

#include "app/Images/ThumbFolder.hpp"
#include "app/Images/Thumbnails.hpp"
#include "core/Base/FileStamp.hpp"
#include "core/Build/BuildEntry.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetID.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// The names in a folder, links followed as the store does; nothing when it cannot be listed.
std::optional<std::vector<std::string>> listing(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // An empty folder gives an empty list instead, so the caller can tell "no icons" from "not
    // known".
    if (error) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return std::nullopt;
        }
        names.push_back(it->path().filename().string());
    }
    return names;
}

} // namespace

bool ThumbPruner::isThumbName(std::string_view name) {
    // The suffix takes 4 of the 16 bytes and leaves 12 for the key, which `Thumbnails::key` cuts
    // from a lower-case hex digest.
    if (name.size() != 16 || !name.ends_with(".png")) {
        return false;
    }
    for (std::size_t index = 0; index < 12; ++index) {
        char c = name[index];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Fits the temporary names of both the thumbnails and the widths file.
bool ThumbPruner::isTempName(std::string_view name) { return name.starts_with(".") && name.ends_with(".tmp"); }

void ThumbPruner::prune(const ProjectStore& store, ThumbFolder& folder, const std::set<int>& widths,
                        const std::function<std::string(const fs::path&)>& relativePath,
                        const std::function<bool()>& alive) {
    // Without widths no key would be retained, and every older thumbnail would be deleted.
    if (widths.empty()) {
        return;
    }
    // Taken before the walk, so that thumbnails written while it runs count as new and stay, even
    // when their keys were not collected.
    const auto start = std::chrono::system_clock::now();
    std::unordered_set<std::string> retained;
    auto retain = [&](const fs::path& file, const FileStamp& stamp) {
        // This text is hashed into the key, so it must match the path given when the thumbnail was
        // made; otherwise a current thumbnail looks unused.
        const std::string relative = relativePath(file);
        for (int width : widths) {
            retained.insert(Thumbnails::key(relative, stamp, width));
        }
    };

    auto sets = listing(store.setsDir());
    if (!sets) {
        return;
    }
    for (const auto& set : *sets) {
        if (!SetID::number(set)) {
            continue;
        }
        if (!alive()) {
            return;
        }
        auto icons = listing(store.setDir(set));
        if (!icons) {
            return;
        }
        for (const auto& slug : *icons) {
            if (!Slug::isValid(slug)) {
                continue;
            }
            const fs::path render = store.iconImageURL(set, slug);
            if (auto stamp = FileStamp::of(render)) {
                retain(render, *stamp);
            }
            for (const BuildEntry& build : store.readBuilds(set, slug)) {
                if (build.hero) {
                    retain(build.hero->url, build.hero->stamp);
                }
                auto layer = [&](const BuildEntry::Layer& each) {
                    for (const auto* file : {&each.image, &each.dark, &each.tinted}) {
                        if (*file) {
                            retain((*file)->url, (*file)->stamp);
                        }
                    }
                };
                if (build.ground) {
                    layer(*build.ground);
                }
                for (const auto& each : build.layers) {
                    layer(each);
                }
            }
        }
    }
    if (!alive()) {
        return;
    }
    const OpenFolder* thumbs = folder.folder(false);
    if (thumbs == nullptr) {
        return;
    }
    const double startSeconds =
        std::chrono::duration<double>(start.time_since_epoch()).count();
    for (const auto& name : thumbs->names()) {
        const bool thumb = isThumbName(name);
        const bool temp = isTempName(name);
        if (!thumb && !temp) {
            continue;
        }
        if (thumb && retained.contains(name.substr(0, 12))) {
            continue;
        }
        auto info = thumbs->entry(name);
        if (!info || !S_ISREG(info->st_mode)) {
            continue;
        }
        const double modified =
            static_cast<double>(info->st_mtim.tv_sec) + static_cast<double>(info->st_mtim.tv_nsec) / 1e9;
        // With a start of 10000 s, an unretained thumbnail modified at 9999 goes and one at 10000
        // stays; a temporary file goes only below 6400, because a younger one may still be being
        // written.
        const double limit = thumb ? startSeconds : startSeconds - tempAge;
        if (modified < limit) {
            thumbs->removeFile(name);
        }
    }
}

} // namespace korvanta::app
