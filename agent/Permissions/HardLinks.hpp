#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanta::agent {

class FolderDescriptor;

// The names of files with more than one name (hard links). A second name of a file may be made
// anywhere on its file system, and which names a file has cannot be told without searching the
// whole file system; so only the names in sight count: those in a folder listed, and those
// beneath a folder walked. A file read is looked for in the folder it is read from (its names
// there counted against its number of links); a search of a folder counts the names of every such
// file beneath it against theirs.
//
// Looking is bounded, over all the questions of one judgement (each file looked at costs a call
// to the system): the folders listed for reads hold at most `folderEntries` entries in all, and
// the walks look at no more than `searchFolders` folders and `searchEntries` entries in all. Over
// a bound the names count as out of sight. What was found serves one judgement.
//
// A walk does not go into the `unsearched` folders beneath it (the projects' state folders,
// where only this system and the agent make files): their names are counted by walks of their
// own.
class HardLinks {
public:
    static constexpr std::size_t folderEntries = 16384;
    static constexpr std::size_t searchFolders = 512;
    static constexpr std::size_t searchEntries = 4096;

    // A file with several names met beneath a folder walked.
    struct Linked {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        unsigned long links = 0;     // its number of names
        unsigned long found = 0;     // of them, beneath the folder walked
        std::string path;            // one of them (absolute)
    };

    // `unsearched`: absolute folders, as written and as resolved, without "." or "..".
    explicit HardLinks(std::vector<std::string> unsearched = {}) : unsearched_(std::move(unsearched)) {}
    HardLinks(const HardLinks&) = delete;
    HardLinks& operator=(const HardLinks&) = delete;

    // The names, in `folder` (absolute, without links, "." or ".."), of the regular file there
    // with this device and inode; nothing when the folder cannot be listed whole within the bound.
    std::optional<std::vector<std::string>> namesInFolder(const std::string& folder, unsigned long long device,
                                                          unsigned long long inode);

    // The files with several names beneath `folder` (absolute, without links, "." or ".."), as a
    // walk that follows no link finds them, with how many of their names lie beneath it; nothing
    // when it cannot be told within the bounds. Kept for the rest of the judgement.
    const std::optional<std::vector<Linked>>& linkedBeneath(const std::string& folder);

    // How many names the file has beneath `folder` (0 when the walk is over its bounds).
    unsigned long namesBeneath(const std::string& folder, unsigned long long device, unsigned long long inode);

private:
    struct Listing {
        std::shared_ptr<FolderDescriptor> folder;  // nothing when it cannot be opened
        bool complete = false;
        std::vector<std::pair<unsigned long long, std::string>> files;  // inode and name of each
    };
    // Every listing kept holds its folder open: a judgement keeps no more than this many.
    static constexpr std::size_t keptListings = 64;

    const Listing& list(const std::string& folder);
    std::optional<std::vector<Linked>> walk(const std::string& folder);

    std::unordered_map<std::string, Listing> listings_;
    Listing uncached_;  // the last listing made once `keptListings` are kept
    std::vector<std::string> unsearched_;
    std::unordered_map<std::string, std::optional<std::vector<Linked>>> walks_;
    std::vector<char> buffer_;
    // What is left of the bounds.
    std::size_t listable_ = folderEntries;
    std::size_t searchable_ = searchFolders;
    std::size_t statable_ = searchEntries;
};

} // namespace korvanta::agent
