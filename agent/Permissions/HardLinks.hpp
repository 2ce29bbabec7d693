#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanta::agent {

class FolderDescriptor;

// The names of files with more than one name (hard links). A second name of a secret file may be
// made anywhere on its file system, and which names a file has cannot be told without searching
// the whole file system. So a file with several names counts as harmless only when all of them
// are in sight: a file read is looked for in the folder it is read from (counting the names there
// against its number of links), and a search of a folder counts the names of every such file
// beneath it against theirs. Whoever asks judges the names found; a name out of sight is unknown.
//
// Looking is bounded, over all the questions of one judgement (each file looked at costs a call
// to the system): the folders listed for reads hold at most `folderEntries` entries in all, and
// the searches look at no more than `searchFolders` folders and `searchEntries` entries in all.
// Over a bound the names count as out of sight. What was found serves one judgement.
//
// A search is not looked through in the `unsearched` folders beneath it (the projects' state
// folders, where only this system and the agent make files, and the agent makes no second names
// without asking): a name of a file there counts as out of sight. A search inside one of them
// keeps all names.
class HardLinks {
public:
    static constexpr std::size_t folderEntries = 16384;
    static constexpr std::size_t searchFolders = 512;
    static constexpr std::size_t searchEntries = 2048;

    // `unsearched`: absolute folders, as written and as resolved, without "." or "..".
    explicit HardLinks(std::vector<std::string> unsearched = {}) : unsearched_(std::move(unsearched)) {}
    HardLinks(const HardLinks&) = delete;
    HardLinks& operator=(const HardLinks&) = delete;

    // The names, in `folder` (absolute, without links, "." or ".."), of the regular file there
    // with this device, inode and number of links; nothing when not all of them are there (or
    // the folder cannot be listed within the bound).
    std::optional<std::vector<std::string>> namesInFolder(const std::string& folder, unsigned long long device,
                                                          unsigned long long inode, unsigned long links);

    // Whether every regular file beneath `folder` (absolute, without links, "." or "..") that
    // has more than one name has all of them beneath it, as a search that follows no link finds
    // them. False when it cannot be told within the bounds.
    bool keepsAllNames(const std::string& folder);

private:
    struct Entry {
        unsigned long long inode;
        std::string name;
    };
    struct Listing {
        std::shared_ptr<FolderDescriptor> folder;  // nothing when it cannot be opened
        bool complete = false;
        std::vector<Entry> files;  // the names that may be regular files, with their inodes
    };
    // Every listing kept holds its folder open: a judgement keeps no more than this many.
    static constexpr std::size_t keptListings = 64;

    const Listing& list(const std::string& folder);
    bool walk(const std::string& folder);

    std::unordered_map<std::string, Listing> listings_;
    Listing uncached_;  // the last listing made once `keptListings` are kept
    std::vector<std::string> unsearched_;
    std::unordered_map<std::string, bool> searches_;
    std::vector<char> buffer_;
    // What is left of the bounds.
    std::size_t listable_ = folderEntries;
    std::size_t searchable_ = searchFolders;
    std::size_t statable_ = searchEntries;
};

} // namespace korvanta::agent
