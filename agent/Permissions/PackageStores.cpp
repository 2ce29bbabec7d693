/*
 * Tells whether a file inside a root is the very same file, by device and inode, as one in a pnpm
 * store or in uv's cache; equal content alone is not enough. The path picks the check: the
 * outermost node_modules leads to the pnpm store, then the first site-packages to the uv cache.
 * Store folders, the archive listing and matched archives are remembered between calls. The
 * allowances for hashing and for archive attempts are shared by the calls too and only shrink
 * here, so false means "not shown to be the same", and an answer can depend on earlier calls.
 */
#include "agent/Permissions/PackageStores.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "agent/Permissions/FolderDescriptor.hpp"
#include "agent/Permissions/FolderEntries.hpp"
#include "agent/Permissions/PathText.hpp"
#include "core/Base/RegularFile.hpp"

namespace korvanta::agent {

namespace {

// The file `path` names (without following a link in its place) is the regular file given.
bool isSameFile(int folder, const std::string& path, const PhysicalPath& file) {
    struct stat info {};
    return ::fstatat(folder, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           static_cast<unsigned long long>(info.st_dev) == file.device &&
           static_cast<unsigned long long>(info.st_ino) == file.inode;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// The first line with the key storeDir decides: if its value is unusable, the search ends with
// nothing instead of trying later lines. `"storeDir": "/s/v3",` shrinks to `: "/s/v3",`, then
// `"/s/v3"`, then /s/v3.
std::optional<std::string> PackageStores::storeDirOf(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        // "storeDir": "/path", (JSON) or storeDir: /path (YAML), the value maybe quoted.
        if (line.starts_with('"')) {
            line.remove_prefix(1);
            if (!line.starts_with("storeDir\"")) {
                continue;
            }
            // Nine characters: the key and its closing quote, the opening one being gone already.
            line.remove_prefix(9);
        } else if (line.starts_with("storeDir")) {
            line.remove_prefix(8);
        } else {
            continue;
        }
        line = trimmed(line);
        // Also turns away longer keys that merely begin with storeDir.
        if (!line.starts_with(':')) {
            continue;
        }
        std::string_view value = trimmed(line.substr(1));
        if (value.ends_with(',')) {
            value = trimmed(value.substr(0, value.size() - 1));
        }
        // The length check keeps a single quote character from counting as both ends. An unpaired
        // quote stays and makes the value fail below.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (value.empty() || value.front() != '/' || value.find_first_of("\\\"'\0") != std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(value);
    }
    return std::nullopt;
}

bool PackageStores::holds(const PhysicalPath& file, std::string_view root) {
    if (!file.exists || !file.isRegularFile || !PathText::within(file.path, root) || file.path.size() <= root.size()) {
        return false;
    }
    // For "/" the base is empty, so that the folder built below starts with one slash and not two.
    const std::string base = root == "/" ? std::string() : std::string(root);
    const auto parts = PathText::components(std::string_view(file.path).substr(base.size()));
    std::string folder = base;
    // Stops before the last component, which is the file's own name and not a folder.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder += '/';
        folder += parts[i];
        if (parts[i] == "node_modules") {
            if (inPnpmStore(file, folder)) {
                return true;
            }
            // Only the outermost node_modules is tried: for
            // /p/node_modules/.pnpm/x/node_modules/x/i.js under /p that is /p/node_modules. A
            // nested one is never asked.
            break;
        }
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] != "site-packages") {
            continue;
        }
        // The path below site-packages, such as "foo/a.py" for /p/lib/site-packages/foo/a.py,
        // which is looked for under each archive.
        std::string relative;
        for (std::size_t k = i + 1; k < parts.size(); ++k) {
            relative += (relative.empty() ? "" : "/") + std::string(parts[k]);
        }
        return inUvCache(file, relative);
    }
    return false;
}

bool PackageStores::inPnpmStore(const PhysicalPath& file, std::string_view nodeModules) {
    // The entry is made before the list is read, so a missing or unusable list is remembered as
    // well and not opened again for this folder.
    auto [found, added] = storeDirs_.try_emplace(std::string(nodeModules));
    if (added) {
        // The list pnpm keeps of what it installed there, read where it lies (no link in its place).
        if (auto list = RegularFile::open(std::string(nodeModules) + "/.modules.yaml", RegularFile::Links::refuse)) {
            std::string text;
            if (list->readToEnd(modulesBytes, text) == 0) {
                found->second = storeDirOf(text);
            }
        }
    }
    if (!found->second) {
        return false;
    }
    // Hashed only once a store folder is known, since hashing uses up the shared allowance.
    auto digest = sha512(file);
    if (!digest) {
        return false;
    }
    // The store names a file by its digest, the first two digits being a folder: "ab12…" lies at
    // files/ab/12…. The digest only finds the candidate; device and inode decide.
    const std::string object = *found->second + "/files/" + digest->substr(0, 2) + "/" + digest->substr(2);
    // An executable file is stored under the name with "-exec". The path is absolute, as
    // storeDirOf demands, so AT_FDCWD plays no part.
    return isSameFile(AT_FDCWD, object, file) || isSameFile(AT_FDCWD, object + "-exec", file);
}

bool PackageStores::inUvCache(const PhysicalPath& file, std::string_view relative) {
    if (uvCache_.empty() || relative.empty()) {
        return false;
    }
    const std::string archive = uvCache_ + "/archive-v0";
    const int fd = ::open(archive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    FolderDescriptor folder(fd);
    // Listed once and kept for later calls; archives added to the cache afterwards are not seen by
    // this object.
    if (!archives_) {
        archives_.emplace();
        std::vector<char> buffer;
        std::size_t left = archiveEntries;
        const auto end = FolderEntries::each(fd, buffer, [&](const dirent64&, std::string_view name) {
            if (left == 0) {
                return false;
            }
            --left;
            archives_->emplace_back(name);
            return true;
        });
        // An incomplete listing is dropped, but archives_ stays set: later calls find no
        // candidates and do not list the folder again.
        if (end != FolderEntries::End::read) {
            archives_->clear();
        }
    }
    // The files of one package came from one wheel: the archive that held another file of the
    // same folder is tried first.
    const std::string package(relative.substr(0, relative.find('/')));
    // This attempt costs nothing from triable_, so files of a known package still match when the
    // allowance is used up. A miss falls through to the full search.
    if (auto known = archiveOf_.find(package); known != archiveOf_.end() &&
        isSameFile(fd, known->second + "/" + std::string(relative), file)) {
        return true;
    }
    for (const auto& id : *archives_) {
        // Counts attempts over all calls, not per file, which bounds the work for a large tree
        // with many archives.
        if (triable_ == 0) {
            return false;
        }
        --triable_;
        if (isSameFile(fd, id + "/" + std::string(relative), file)) {
            archiveOf_[package] = id;
            return true;
        }
    }
    return false;
}

std::optional<std::string> PackageStores::sha512(const PhysicalPath& file) {
    auto opened = RegularFile::open(file.path, RegularFile::Links::refuse);
    if (!opened) {
        return std::nullopt;
    }
    struct stat info {};
    // The path may name another file by now, so the opened one must be the file that was resolved.
    // One larger than the remaining allowance is refused before a byte is read.
    if (::fstat(opened->fd(), &info) != 0 || static_cast<unsigned long long>(info.st_dev) != file.device ||
        static_cast<unsigned long long>(info.st_ino) != file.inode ||
        static_cast<std::size_t>(info.st_size) > hashable_) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1) {
        return std::nullopt;
    }
    // Read in the file's own size, a chunk at a time (it may have grown since: the bound holds).
    std::vector<char> chunk(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 64 * 1024));
    while (true) {
        const ssize_t got = ::read(opened->fd(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(got);
        // Checked before the subtraction, which would otherwise wrap around. Bytes already counted
        // stay spent even if a later read fails.
        if (size > hashable_) {
            return std::nullopt;
        }
        hashable_ -= size;
        if (EVP_DigestUpdate(context.get(), chunk.data(), size) != 1) {
            return std::nullopt;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return std::nullopt;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Two lowercase digits a byte, the high half first: 0xAB becomes "ab", and the 64 bytes of
    // SHA-512 give 128 digits.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

} // namespace korvanta::agent
