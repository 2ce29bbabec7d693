#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/Permissions/PhysicalPath.hpp"

namespace korvanta::agent {

// The package managers' content stores whose files a project's packages are hard links of. pnpm
// installs each package file as a hard link of its store's object for that content: the store
// named in node_modules/.modules.yaml ("storeDir") keeps it as files/<the first two hex digits of
// its SHA-512>/<the other 126>, with "-exec" after the name when it is executable. uv installs a
// wheel into site-packages as hard links of its unpacked copy in uv's cache, at the same place
// below archive-v0/<the archive's id>/.
//
// A file of a project is such a package file when the store's name for it is that very file: its
// content, or its place, is what the store holds it under. Each question looks at most at a
// bounded amount: `hashBytes` of content hashed and `archiveEntries` archives tried, over one
// judgement; over them the file is not known as a package file.
class PackageStores {
public:
    static constexpr std::size_t hashBytes = 8 * 1024 * 1024;
    static constexpr std::size_t archiveEntries = 8192;
    // The most bytes of a .modules.yaml that are read.
    static constexpr std::size_t modulesBytes = 64 * 1024;

    // `uvCache`: uv's cache folder (absolute), empty when unknown.
    explicit PackageStores(std::string uvCache) : uvCache_(std::move(uvCache)) {}
    PackageStores(const PackageStores&) = delete;
    PackageStores& operator=(const PackageStores&) = delete;

    // Whether `file` (resolved, an existing regular file) lying inside the folder `root` (a
    // project, resolved) is a package file that pnpm or uv installed there from its store.
    bool holds(const PhysicalPath& file, std::string_view root);

    // The store folder a .modules.yaml names ("storeDir", in its JSON or YAML form); nothing when
    // it names none, or not as an absolute path without escapes.
    static std::optional<std::string> storeDirOf(std::string_view modulesYaml);

private:
    bool inPnpmStore(const PhysicalPath& file, std::string_view nodeModules);
    bool inUvCache(const PhysicalPath& file, std::string_view relative);
    // The lower-case hexadecimal SHA-512 of the file, opened as the very file given.
    std::optional<std::string> sha512(const PhysicalPath& file);

    std::string uvCache_;
    std::size_t hashable_ = hashBytes;
    std::size_t triable_ = archiveEntries;
    std::unordered_map<std::string, std::optional<std::string>> storeDirs_;  // by node_modules folder
    std::optional<std::vector<std::string>> archives_;                        // archive-v0's entries
    std::unordered_map<std::string, std::string> archiveOf_;  // by a package's first name in site-packages
};

} // namespace korvanta::agent
