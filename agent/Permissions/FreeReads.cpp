#include "agent/Permissions/FreeReads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "agent/Permissions/FolderDescriptor.hpp"
#include "agent/Permissions/FolderEntries.hpp"
#include "agent/Permissions/MountWatch.hpp"
#include "agent/Permissions/PathText.hpp"

namespace korvanta::agent {

namespace {

// The projects' state folder, inside each root.
constexpr std::string_view stateFolderName = ".korvanta";

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool readableByAll(unsigned int mode) { return (mode & S_IROTH) != 0; }
bool searchableByAll(unsigned int mode) { return (mode & S_IXOTH) != 0; }

} // namespace

FreeReads::FreeReads(const std::vector<std::string>& roots, const std::vector<std::string>& places, std::string uvCache,
                     const std::vector<std::string>& skills, const std::string& home)
    : walks_(std::make_unique<PhysicalPath::Cache>()), mounts_(MountWatch::current()) {
    walks_->mounts = true;
    // The home as the file system has it, and as written: a root at or above either holds it.
    std::vector<std::string> homes;
    if (!home.empty() && home.front() == '/') {
        homes.push_back(PathText::tidied(home));
        if (auto walk = PhysicalPath::walk(homes.front(), walks_.get()).path; walk && walk->path != homes.front()) {
            homes.push_back(walk->path);
        }
    }
    const auto holdsHome = [&homes](const std::string& folder) {
        return std::any_of(homes.begin(), homes.end(), [&folder](const std::string& each) {
            return folder == "/" || each == folder || each.starts_with(folder + "/");
        });
    };
    for (const auto& given : roots) {
        if (given.empty() || given.front() != '/') {
            continue;
        }
        auto walk = PhysicalPath::walk(PathText::tidied(given), walks_.get());
        if (!walk.path || (walk.path->exists && !walk.path->isDirectory)) {
            continue;
        }
        if (holdsHome(walk.path->path) || holdsHome(PathText::tidied(given))) {
            continue;
        }
        Root root;
        root.path = walk.path->path;
        const MountTable::Mount* mount = mountOf(*walk.path);
        if (mount != nullptr) {
            root.mount = mount->id;
            root.device = mount->device;
            root.inside = MountTable::moved(root.path, mount->point, mount->root);
        }
        root.holdsMounts = !mounts_->beneath(root.path).empty();
        const std::string state = (root.path == "/" ? std::string() : root.path) + "/" + std::string(stateFolderName);
        if (auto folder = PhysicalPath::walk(state, walks_.get()).path;
            folder && folder->exists && folder->isDirectory && folder->path == state &&
            std::find(stateFolders_.begin(), stateFolders_.end(), state) == stateFolders_.end()) {
            stateFolders_.push_back(state);
        }
        roots_.push_back(std::move(root));
    }
    // The outermost root first: the files of a project are judged against the whole of it.
    std::sort(roots_.begin(), roots_.end(),
              [](const Root& a, const Root& b) { return a.path.size() < b.path.size(); });
    for (const auto& place : places) {
        if (place.empty() || place.front() != '/') {
            continue;
        }
        const std::string written = PathText::tidied(place);
        places_.push_back(written);
        if (auto walk = PhysicalPath::walk(written, walks_.get()).path; walk && walk->path != written) {
            places_.push_back(walk->path);
        }
    }
    // A skill's folder counts where it really is, when its own name is no link: a link there could
    // name any folder.
    for (const auto& skill : skills) {
        if (skill.empty() || skill.front() != '/') {
            continue;
        }
        const std::string written = PathText::tidied(skill);
        const auto folder = PhysicalPath::walk(written, walks_.get()).path;
        const auto above = PhysicalPath::walk(parentOf(written), walks_.get()).path;
        const std::string name = written.substr(written.rfind('/') + 1);
        if (folder && above && folder->exists && folder->isDirectory &&
            folder->path == (above->path == "/" ? std::string() : above->path) + "/" + name) {
            const MountTable::Mount* mount = mountOf(*folder);
            skills_.push_back({folder->path, mount != nullptr ? mount->id : 0});
        }
    }
    links_ = std::make_unique<HardLinks>(stateFolders_);
    stores_ = std::make_unique<PackageStores>(std::move(uvCache));
}

FreeReads::FreeReads(FreeReads&&) noexcept = default;
FreeReads::~FreeReads() = default;

std::string_view FreeReads::publicTree(std::string_view physical) {
    const auto parts = PathText::components(physical);
    if (parts.empty()) {
        return {};
    }
    const std::string_view top = parts.front();
    if (top == "usr" || top == "opt" || top == "etc" || top == "bin" || top == "sbin" || top.starts_with("lib")) {
        return physical.substr(0, static_cast<std::size_t>(top.data() - physical.data()) + top.size());
    }
    return {};
}

bool FreeReads::allows(std::string_view absolute, Reach reach) {
    if (absolute.empty() || absolute.front() != '/' || absolute.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string written(absolute);
    const std::string tidied = PathText::tidied(written);
    if (PathText::namesProcessFiles(tidied)) {
        return false;
    }
    for (const std::string* text : {&written, &tidied}) {
        if (text == &tidied && tidied == written) {
            break;
        }
        auto walk = PhysicalPath::walk(*text, walks_.get());
        if (walk.throughProcessFiles || !walk.path || !allowsResolved(*walk.path, reach)) {
            return false;
        }
    }
    return true;
}

bool FreeReads::allowsResolved(const PhysicalPath& file, Reach reach) {
    // A device, a pipe or a socket yields what something else puts there.
    if (file.exists && !file.isRegularFile && !file.isDirectory) {
        return false;
    }
    for (const auto& skill : skills_) {
        if (PathText::within(file.path, skill.path)) {
            return allowsInSkill(file, skill, reach);
        }
    }
    if (reach == Reach::file || reach == Reach::search) {
        for (const auto& place : places_) {
            if (PathText::within(file.path, place) || (reach == Reach::search && PathText::within(place, file.path))) {
                return false;
            }
        }
    }
    for (const auto& root : roots_) {
        if (PathText::within(file.path, root.path)) {
            return allowsInRoot(file, root, reach);
        }
    }
    if (const std::string_view tree = publicTree(file.path); !tree.empty()) {
        return allowsInPublicTree(file, tree, reach);
    }
    return false;
}

const MountTable::Mount* FreeReads::mountOf(const PhysicalPath& file) const {
    const MountTable::Mount* mount = file.mountId != 0 ? mounts_->withId(file.mountId) : nullptr;
    if (mount == nullptr || !PathText::within(file.path, mount->point)) {
        mount = mounts_->holding(file.path);
    }
    return mount;
}

bool FreeReads::isProjectsOwn(const MountTable::Mount* mount, const Root& root) const {
    if (mount == nullptr) {
        return false;
    }
    return mount->id == root.mount ||
           (!root.device.empty() && mount->device == root.device && PathText::within(mount->root, root.inside));
}

bool FreeReads::allowsInRoot(const PhysicalPath& file, const Root& root, Reach reach) {
    const bool below = reach == Reach::search || reach == Reach::namesBelow;
    if (root.holdsMounts) {
        if (!isProjectsOwn(mountOf(file), root)) {
            return false;
        }
        if (below) {
            for (const MountTable::Mount* mount : mounts_->beneath(file.path)) {
                if (!isProjectsOwn(mount, root)) {
                    return false;
                }
            }
        }
    }
    if (!file.exists) {
        return true;
    }
    if (file.isRegularFile && file.linkCount > 1 && (reach == Reach::file || reach == Reach::search)) {
        return namesStayInside(file, root);
    }
    if (reach == Reach::search && file.isDirectory) {
        return searchStaysInside(file.path, root);
    }
    return true;
}

unsigned long FreeReads::namesInStateFolders(const std::string& folder, unsigned long long device,
                                             unsigned long long inode) {
    unsigned long found = 0;
    for (const auto& state : stateFolders_) {
        // A walk goes into no state folder but the one it starts inside.
        if (!PathText::within(folder, state)) {
            found += links_->namesBeneath(state, device, inode);
        }
    }
    return found;
}

bool FreeReads::namesStayInside(const PhysicalPath& file, const Root& root) {
    const std::string folder = parentOf(file.path);
    // The names beside it, those anywhere in the project (a walk of it within the bounds, which
    // does not go into the state folders), and those in the state folders.
    auto names = links_->namesInFolder(folder, file.device, file.inode);
    unsigned long found = names ? static_cast<unsigned long>(names->size()) : 0;
    if (found >= file.linkCount) {
        return true;
    }
    const std::string* state = nullptr;
    for (const auto& candidate : stateFolders_) {
        if (PathText::within(folder, candidate)) {
            state = &candidate;
        }
    }
    // A file in a state folder is counted by that folder's walk, the rest by the project's.
    const std::string& walked = state != nullptr ? *state : root.path;
    found = std::max(found, links_->namesBeneath(walked, file.device, file.inode)) +
            namesInStateFolders(walked, file.device, file.inode);
    if (state != nullptr) {
        found += links_->namesBeneath(root.path, file.device, file.inode);
    }
    return found >= file.linkCount || stores_->holds(file, root.path);
}

bool FreeReads::searchStaysInside(const std::string& folder, const Root& root) {
    // A search inside a state folder reads only what this system and the agent made there.
    if (std::any_of(stateFolders_.begin(), stateFolders_.end(),
                    [&](const std::string& state) { return PathText::within(folder, state); })) {
        return true;
    }
    const auto& linked = links_->linkedBeneath(folder);
    if (!linked) {
        return false;
    }
    for (const auto& file : *linked) {
        if (file.found >= file.links) {
            continue;
        }
        // The names elsewhere in the project, and in the state folders, which no walk goes into.
        const unsigned long found = std::max(file.found, links_->namesBeneath(root.path, file.device, file.inode)) +
                                    namesInStateFolders(root.path, file.device, file.inode);
        if (found >= file.links) {
            continue;
        }
        PhysicalPath named;
        named.path = file.path;
        named.exists = true;
        named.isRegularFile = true;
        named.linkCount = file.links;
        named.device = file.device;
        named.inode = file.inode;
        if (!stores_->holds(named, root.path)) {
            return false;
        }
    }
    return true;
}

bool FreeReads::allowsInSkill(const PhysicalPath& file, const Skill& skill, Reach reach) {
    const MountTable::Mount* mount = mountOf(file);
    if (mount == nullptr || mount->id != skill.mount) {
        return false;
    }
    if ((reach == Reach::search || reach == Reach::namesBelow) && !mounts_->beneath(file.path).empty()) {
        return false;
    }
    if (!file.exists) {
        return true;
    }
    if (file.isRegularFile && file.linkCount > 1 && (reach == Reach::file || reach == Reach::search)) {
        auto names = links_->namesInFolder(parentOf(file.path), file.device, file.inode);
        return names && names->size() >= file.linkCount;
    }
    if (reach == Reach::search && file.isDirectory) {
        const auto& linked = links_->linkedBeneath(file.path);
        return linked && std::all_of(linked->begin(), linked->end(),
                                     [](const HardLinks::Linked& named) { return named.found >= named.links; });
    }
    return true;
}

bool FreeReads::allowsInPublicTree(const PhysicalPath& file, std::string_view tree, Reach reach) {
    // Reached through the tree's own file system, shown whole from its top.
    const MountTable::Mount* mount = mountOf(file);
    if (mount == nullptr || !PathText::within(tree, mount->point) || mount->root != "/") {
        return false;
    }
    const bool below = reach == Reach::search || reach == Reach::namesBelow;
    if (below && !mounts_->beneath(file.path).empty()) {
        return false;
    }
    // Every folder on the way down from the tree's top may be searched by every account.
    const std::string way = file.exists && file.isDirectory ? file.path : parentOf(file.path);
    for (std::size_t end = tree.size(); end <= way.size();) {
        struct stat info {};
        const std::string folder = way.substr(0, end);
        if (::lstat(folder.c_str(), &info) != 0) {
            if (errno == ENOENT && !file.exists) {
                break;  // the rest is missing: nothing there is read
            }
            return false;
        }
        if (!S_ISDIR(info.st_mode) || !searchableByAll(info.st_mode)) {
            return false;
        }
        if (end == way.size()) {
            break;
        }
        const std::size_t slash = way.find('/', end + 1);
        end = slash == std::string::npos ? way.size() : slash;
    }
    if (!file.exists) {
        return true;
    }
    if (file.isRegularFile) {
        return reach == Reach::names || readableByAll(file.mode);
    }
    if (!readableByAll(file.mode)) {
        return false;
    }
    return reach != Reach::search || publicBeneath(file.path);
}

bool FreeReads::publicBeneath(const std::string& folder) {
    const int top = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) {
        return false;
    }
    struct Pending {
        std::shared_ptr<FolderDescriptor> above;
        std::string name;
    };
    std::deque<Pending> pending;
    auto current = std::make_shared<FolderDescriptor>(top);
    std::vector<char> buffer;
    while (current) {
        if (publicFolders_ == 0) {
            return false;
        }
        --publicFolders_;
        const int fd = current->fd();
        bool readable = true;
        const auto end = FolderEntries::each(fd, buffer, [&](const dirent64& entry, std::string_view name) {
            if (publicEntries_ == 0) {
                readable = false;
                return false;
            }
            --publicEntries_;
            struct stat info {};
            if (::fstatat(fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return true;  // gone since it was listed
            }
            if (S_ISLNK(info.st_mode)) {
                return true;  // a search follows no link beneath the folder it is given
            }
            if (S_ISDIR(info.st_mode)) {
                readable = readableByAll(info.st_mode) && searchableByAll(info.st_mode);
                pending.push_back({current, std::string(name)});
            } else {
                readable = S_ISREG(info.st_mode) && readableByAll(info.st_mode);
            }
            return readable;
        });
        if (end != FolderEntries::End::read || !readable) {
            return false;
        }
        current.reset();
        while (!current && !pending.empty()) {
            const Pending next = std::move(pending.front());
            pending.pop_front();
            const int opened =
                ::openat(next.above->fd(), next.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (opened < 0) {
                return false;
            }
            current = std::make_shared<FolderDescriptor>(opened);
        }
    }
    return true;
}

} // namespace korvanta::agent
