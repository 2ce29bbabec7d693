#include "agent/Permissions/SecretPaths.hpp"

#include <unistd.h>

#include <algorithm>

#include "agent/Keys/FileKeyStore.hpp"
#include "agent/Permissions/MountTable.hpp"
#include "agent/Permissions/MountWatch.hpp"
#include "agent/Permissions/PathText.hpp"
#include "agent/Permissions/PhysicalPath.hpp"
#include "agent/Permissions/ProfilesIni.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Skill/SkillHarness.hpp"

namespace korvanta::agent {

namespace {

// An absolute path with "." and empty names dropped and ".." taking back the name before it, by
// text (what ProjectStore::standardized gives for it, made without splitting into path objects:
// the paths judged may be thousands of names deep).
std::string tidiedText(std::string_view absolute) {
    std::string out;
    out.reserve(absolute.size());
    std::size_t start = 0;
    while (start < absolute.size()) {
        std::size_t slash = absolute.find('/', start);
        std::size_t end = slash == std::string_view::npos ? absolute.size() : slash;
        std::string_view name = absolute.substr(start, end - start);
        if (name == "..") {
            const std::size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (!name.empty() && name != ".") {
            out += '/';
            out += name;
        }
        start = end + 1;
    }
    return out.empty() ? std::string("/") : out;
}

// Whether the tidied text names a place in the process file system (/proc, /dev/fd, /dev/stdin …).
bool namesProcessFiles(std::string_view path) {
    auto parts = PathText::components(path);
    if (parts.empty()) {
        return false;
    }
    if (parts[0] == "proc") {
        return true;
    }
    return parts.size() >= 2 && parts[0] == "dev" &&
           (parts[1] == "fd" || parts[1] == "stdin" || parts[1] == "stdout" || parts[1] == "stderr");
}

// `path` is `place` or lies inside it. A place ending in "*" stands for every name in its folder
// that begins with the text before the "*" ("credentials*": credentials, credentials.toml).
bool reachesPlace(std::string_view path, std::string_view place) {
    if (place.ends_with('*')) {
        return path.starts_with(place.substr(0, place.size() - 1));
    }
    return PathText::within(path, place);
}

// A search of the folder `path` reads `place`: the place lies inside it.
bool holdsPlace(std::string_view path, std::string_view place) {
    if (place.ends_with('*')) {
        place.remove_suffix(1);
    }
    return PathText::within(place, path);
}

} // namespace

SecretPaths::SecretPaths(std::vector<std::string> places, std::string home, std::vector<std::string> profileHomes)
    : places_(std::move(places)), home_(std::move(home)), profileHomes_(std::move(profileHomes)) {}

SecretPaths SecretPaths::ofUser(const Environment& environment) {
    std::vector<std::string> homes = {UserFolders::home(environment).string()};
    const std::string account = UserFolders::accountHome().string();
    if (account != homes.front()) {
        homes.push_back(account);
    }
    std::vector<std::string> places;
    std::vector<std::string> profileHomes;
    auto addTo = [](std::vector<std::string>& list, const std::filesystem::path& place) {
        std::string text = place.lexically_normal().string();
        if (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        if (!text.empty() && text.front() == '/' && std::find(list.begin(), list.end(), text) == list.end()) {
            list.push_back(text);
        }
    };
    auto add = [&](const std::filesystem::path& place) { addTo(places, place); };
    // A folder or file named by a variable: absolute, or "~" standing for the home folder at its
    // start.
    auto fromVariable = [&](std::string_view name) -> std::optional<std::filesystem::path> {
        auto value = nonEmptyValue(environment, name);
        if (!value) {
            return std::nullopt;
        }
        std::string folder = *value;
        if (folder == "~" || folder.starts_with("~/")) {
            folder = homes.front() + folder.substr(1);
        }
        if (folder.front() != '/') {
            return std::nullopt;
        }
        return std::filesystem::path(folder);
    };
    for (const auto& home : homes) {
        const std::filesystem::path folder = home;
        for (const char* name : {
                 ".ssh", ".gnupg", ".aws", ".netrc", ".git-credentials", ".config/gh", ".claude/.credentials.json",
                 ".codex/auth.json",
                 // Registries, clusters and clouds.
                 ".docker/config.json", ".kube/config", ".npmrc", ".pypirc", ".cargo/credentials*",
                 ".config/gcloud", ".azure", ".terraform.d/credentials*",
                 // The desktop's keyring and the password store.
                 ".local/share/keyrings", ".password-store",
                 // Browser and mail profiles: cookies, saved logins.
                 ".mozilla", ".thunderbird", ".config/google-chrome", ".config/google-chrome-beta",
                 ".config/google-chrome-unstable", ".config/chromium", ".config/BraveSoftware",
                 ".config/microsoft-edge", ".config/vivaldi", ".config/opera", "snap/firefox/common/.mozilla",
                 "snap/chromium/common/chromium", ".var/app/org.mozilla.firefox", ".var/app/org.chromium.Chromium",
                 ".var/app/com.google.Chrome", ".var/app/com.brave.Browser",
                 // Git's other credential stores, Emacs' and curl's logins, registries of podman and
                 // buildah, Terraform's and s3cmd's settings, rclone's remotes, KWallet, GitLab's
                 // command line, yarn's and pip's settings (which may carry tokens), the browser's
                 // certificate store.
                 ".config/git/credentials", ".authinfo*", ".config/containers/auth.json", ".terraformrc",
                 ".s3cfg", ".config/rclone", ".rclone.conf", ".local/share/kwalletd", ".kde/share/apps/kwallet",
                 ".kde4/share/apps/kwallet", ".config/glab-cli", ".yarnrc", ".yarnrc.yml", ".config/pip", ".pip",
                 ".pki"}) {
            add(folder / name);
        }
        // Anywhere in the home a browser profile is known by what it holds.
        addTo(profileHomes, folder);
    }
    if (auto config = fromVariable("XDG_CONFIG_HOME")) {
        for (const char* name : {"gh", "gcloud", "google-chrome", "google-chrome-beta", "google-chrome-unstable",
                                 "chromium", "BraveSoftware", "microsoft-edge", "vivaldi", "opera", "git/credentials",
                                 "containers/auth.json", "rclone", "glab-cli", "pip"}) {
            add(*config / name);
        }
        addTo(profileHomes, *config);
    }
    // A Mozilla program's list of profiles names where each lies, in the home or anywhere else.
    for (const auto& home : homes) {
        std::vector<std::string> configs = {home + "/.config"};
        if (auto config = fromVariable("XDG_CONFIG_HOME"); config && home == homes.front()) {
            configs.push_back(config->string());
        }
        for (const auto& profile : ProfilesIni::named(home, configs)) {
            add(profile);
        }
    }
    if (auto data = fromVariable("XDG_DATA_HOME")) {
        add(*data / "keyrings");
        add(*data / "kwalletd");
        addTo(profileHomes, *data);
    }
    // podman and buildah keep their registry logins in the runtime folder unless told otherwise.
    if (auto runtime = fromVariable("XDG_RUNTIME_DIR")) {
        add(*runtime / "containers/auth.json");
    }
    add(std::filesystem::path("/run/user") / std::to_string(::getuid()) / "containers/auth.json");
    for (const char* variable : {"REGISTRY_AUTH_FILE", "RCLONE_CONFIG", "PIP_CONFIG_FILE", "NETRC"}) {
        if (auto file = fromVariable(variable)) {
            add(*file);
        }
    }
    for (const char* variable : {"GH_CONFIG_DIR", "GLAB_CONFIG_DIR"}) {
        if (auto folder = fromVariable(variable)) {
            add(*folder);
        }
    }
    // Claude Code keeps its sign-in in its configuration folder, which CLAUDE_CONFIG_DIR moves.
    if (auto claude = fromVariable("CLAUDE_CONFIG_DIR")) {
        add(*claude / ".credentials.json");
    }
    // The other tools' own variables that move their secrets.
    if (auto gnupg = fromVariable("GNUPGHOME")) {
        add(*gnupg);
    }
    if (auto docker = fromVariable("DOCKER_CONFIG")) {
        add(*docker / "config.json");
    }
    if (auto cargo = fromVariable("CARGO_HOME")) {
        add(*cargo / "credentials*");
    }
    if (auto gcloud = fromVariable("CLOUDSDK_CONFIG")) {
        add(*gcloud);
    }
    if (auto azure = fromVariable("AZURE_CONFIG_DIR")) {
        add(*azure);
    }
    if (auto store = fromVariable("PASSWORD_STORE_DIR")) {
        add(*store);
    }
    if (auto npm = fromVariable("NPM_CONFIG_USERCONFIG")) {
        add(*npm);
    }
    if (auto terraform = fromVariable("TF_CLI_CONFIG_FILE")) {
        add(*terraform);
    }
    if (auto kube = nonEmptyValue(environment, "KUBECONFIG")) {
        std::size_t start = 0;
        while (start <= kube->size()) {
            std::size_t colon = kube->find(':', start);
            std::size_t end = colon == std::string::npos ? kube->size() : colon;
            std::string file = kube->substr(start, end - start);
            if (file.starts_with("~/")) {
                file = homes.front() + file.substr(1);
            }
            add(file);
            if (colon == std::string::npos) {
                break;
            }
            start = colon + 1;
        }
    }
    add(SkillHarness::codexHome(environment) / "auth.json");
    add(FileKeyStore::defaultURL(environment));
    return SecretPaths(std::move(places), homes.front(), std::move(profileHomes));
}

SecretPaths::Check SecretPaths::check(const std::vector<std::string>& unsearched) const {
    Check check;
    check.folders_ = std::make_shared<PhysicalPath::Cache>();
    // Each folder as written and as resolved.
    auto bothForms = [&](const std::vector<std::string>& folders) {
        std::vector<std::string> out;
        for (const auto& folder : folders) {
            out.push_back(folder);
            if (auto physical = PhysicalPath::walk(folder, check.folders_.get()).path; physical && physical->path != folder) {
                out.push_back(std::move(physical->path));
            }
        }
        return out;
    };
    std::vector<std::string> profileHomes = bothForms(profileHomes_);
    check.profiles_ = std::make_shared<BrowserProfiles>(profileHomes, bothForms(unsearched));
    // The homes and places, resolved, where a mount could show them elsewhere.
    std::vector<std::string> shown(profileHomes.begin(), profileHomes.end());
    for (const auto& place : places_) {
        check.forms_.push_back(place);
        // A place of many names is resolved by its folder.
        const bool many = place.ends_with('*');
        const std::filesystem::path text = many ? std::filesystem::path(place).parent_path() : std::filesystem::path(place);
        const std::string names = many ? "/" + std::filesystem::path(place).filename().string() : std::string();
        if (auto physical = PhysicalPath::walk(text.string(), check.folders_.get()).path) {
            std::string form = many ? (physical->path == "/" ? std::string() : physical->path) + names : physical->path;
            if (form != place) {
                check.forms_.push_back(form);
            }
            shown.push_back(physical->path);
        }
    }
    check.links_ = std::make_shared<HardLinks>(bothForms(unsearched));
    // Of the places, those no other one holds on the same mount (a place inside the home on a file
    // system of its own is shown elsewhere by that file system's other mounts).
    std::sort(shown.begin(), shown.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    check.mounts_ = MountWatch::current();
    const MountTable& mounts = *check.mounts_;
    for (const auto& path : shown) {
        if (path.empty() || path.front() != '/') {
            continue;
        }
        const std::uint64_t id = MountTable::mountOf(path);
        const MountTable::Mount* mount = mounts.withId(id);
        if (mount == nullptr) {
            mount = mounts.holding(path);
        }
        if (mount == nullptr || !PathText::within(path, mount->point) ||
            std::any_of(check.shown_.begin(), check.shown_.end(), [&](const Check::Shown& other) {
                return other.mount == mount->id && PathText::within(path, other.path);
            })) {
            continue;
        }
        check.views_ = check.views_ || mounts.countOn(mount->device) > 1;
        check.shown_.push_back({path, mount->device, mount->id, MountTable::moved(path, mount->point, mount->root)});
    }
    // The parts of the homes on file systems of their own (a disk or tmpfs mounted in the home),
    // shown elsewhere by those file systems' other mounts. A mount of the home's own file system
    // there is a view of the home, judged through the home itself; an overlay has no other mount.
    const std::size_t places = check.shown_.size();
    for (std::size_t i = 0; i < places; ++i) {
        const Check::Shown home = check.shown_[i];
        if (std::find(profileHomes.begin(), profileHomes.end(), home.path) == profileHomes.end()) {
            continue;
        }
        for (const MountTable::Mount* mount : mounts.beneath(home.path)) {
            if (mount->device == home.device || mount->type == "overlay" || mounts.countOn(mount->device) < 2 ||
                std::any_of(check.shown_.begin(), check.shown_.end(),
                            [&](const Check::Shown& other) { return other.mount == mount->id; })) {
                continue;
            }
            check.views_ = true;
            check.shown_.push_back({mount->point, mount->device, mount->id, mount->root});
        }
    }
    check.views_ = check.views_ || mounts.hasOverlays();
    // The walks tell the mount each file is reached through.
    check.folders_->mounts = check.views_;
    return check;
}

bool SecretPaths::Check::reaches(std::string_view absolute, bool recursive) const {
    return reachesAt(absolute, recursive, true, 0);
}

bool SecretPaths::Check::reachesBelow(std::string_view absolute) const { return reachesAt(absolute, true, false, 0); }

bool SecretPaths::Check::reachesThroughMounts(const std::string& physical, unsigned long long mountId, bool recursive,
                                              bool readsFiles, int depth) const {
    const MountTable& mounts = *mounts_;
    const MountTable::Mount* through = mountId != 0 ? mounts.withId(mountId) : nullptr;
    if (through == nullptr || !PathText::within(physical, through->point)) {
        through = mounts.holding(physical);
    }
    // The paths the file has in the folders an overlay merges, and a search of those folders
    // for a mount beneath the folder searched.
    auto throughOverlay = [&](const MountTable::Mount& overlay, const std::string& path, bool search) {
        if (!overlay.layersKnown) {
            return true;  // what it shows cannot be told
        }
        for (const auto& layer : overlay.layers) {
            if (reachesAt(MountTable::moved(path, overlay.point, layer), search, readsFiles, depth + 1)) {
                return true;
            }
        }
        return false;
    };
    if (through != nullptr) {
        if (through->type == "overlay" && throughOverlay(*through, physical, recursive)) {
            return true;
        }
        // The file's place in its file system, at the place a home or secret has there.
        const std::string inside = MountTable::moved(physical, through->point, through->root);
        for (const auto& place : shown_) {
            if (place.device != through->device || place.mount == through->id) {
                continue;
            }
            if (PathText::within(inside, place.inside)) {
                if (reachesAt(MountTable::moved(inside, place.inside, place.path), recursive, readsFiles, depth + 1)) {
                    return true;
                }
            } else if (recursive && PathText::within(place.inside, inside)) {
                return true;  // the folder shows all of it
            }
        }
    }
    if (!recursive) {
        return false;
    }
    // A search goes through the mounts beneath the folder too.
    for (const MountTable::Mount* mount : mounts.beneath(physical)) {
        if (mount->type == "overlay" && throughOverlay(*mount, mount->point, true)) {
            return true;
        }
        for (const auto& place : shown_) {
            if (place.device != mount->device || place.mount == mount->id) {
                continue;
            }
            if (PathText::within(place.inside, mount->root)) {
                return true;
            }
            if (PathText::within(mount->root, place.inside) &&
                reachesAt(MountTable::moved(mount->root, place.inside, place.path), true, readsFiles, depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

bool SecretPaths::Check::reachesAt(std::string_view absolute, bool recursive, bool readsFiles, int depth) const {
    // A path that is not absolute would be read against this process's own working folder.
    if (absolute.empty() || absolute.front() != '/' || absolute.find('\0') != std::string_view::npos) {
        return true;
    }
    if (depth > mountDepth) {
        return true;
    }
    // The path as written, ".." taken by text; and what the file system resolves for the path as
    // written and for that tidied text (a program that tidies paths first opens the latter).
    // A reading that cannot be followed (a folder that may not be searched, a file used as a
    // folder, a loop of links) is left out: the agent, running as the same user, cannot open it
    // either. One that leads through the process file system asks.
    const std::string asWritten(absolute);
    const std::string tidied = tidiedText(asWritten);
    if (namesProcessFiles(tidied)) {
        return true;
    }
    std::vector<std::string> readings = {tidied};
    // The resolved readings, with the mount each is reached through.
    std::vector<std::pair<std::size_t, unsigned long long>> resolved;
    // The folders searched, resolved, looked through for their files' other names last (the
    // costliest question, left out when another already asks).
    std::vector<std::string> searched;
    for (const std::string* text : {&asWritten, &tidied}) {
        if (text == &tidied && tidied == asWritten) {
            break;
        }
        auto walk = PhysicalPath::walk(*text, folders_.get());
        if (walk.throughProcessFiles) {
            return true;
        }
        if (walk.path) {
            // Another name of a secret file, wherever it lies: a file whose names are not all in
            // sight, or one of them a secret's.
            const PhysicalPath& file = *walk.path;
            if (readsFiles && file.exists && file.isRegularFile && file.linkCount > 1 && !namesAreHarmless(file, depth)) {
                return true;
            }
            if (readsFiles && recursive && file.exists && file.isDirectory) {
                searched.push_back(file.path);
            }
            resolved.emplace_back(readings.size(), file.mountId);
            readings.push_back(std::move(walk.path->path));
        }
    }
    for (const auto& reading : readings) {
        // A search of the whole file system goes through every process's files.
        if (recursive && reading == "/") {
            return true;
        }
        for (const auto& form : forms_) {
            if (reachesPlace(reading, form) || (recursive && holdsPlace(reading, form))) {
                return true;
            }
        }
        if (profiles_ && profiles_->reaches(reading, recursive)) {
            return true;
        }
    }
    if (views_ && mounts_) {
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            const auto& [index, mount] = resolved[i];
            if (i > 0 && readings[index] == readings[resolved[0].first]) {
                continue;
            }
            if (reachesThroughMounts(readings[index], mount, recursive, readsFiles, depth)) {
                return true;
            }
        }
    }
    // A search of a whole folder reads every file beneath it: one with a name outside it may be a
    // secret's.
    return std::any_of(searched.begin(), searched.end(),
                       [&](const std::string& folder) { return !links_->keepsAllNames(folder); });
}

bool SecretPaths::Check::namesAreHarmless(const PhysicalPath& file, int depth) const {
    const std::size_t slash = file.path.rfind('/');
    const std::string folder = slash == 0 ? std::string() : file.path.substr(0, slash);
    auto names = links_->namesInFolder(folder.empty() ? std::string("/") : folder, file.device, file.inode,
                                       file.linkCount);
    // Each name is judged as a read of its own, without looking for its other names again.
    return names && std::none_of(names->begin(), names->end(), [&](const std::string& name) {
               return reachesAt(folder + "/" + name, false, false, depth);
           });
}

} // namespace korvanta::agent
