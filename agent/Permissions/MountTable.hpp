#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvanta::agent {

// The mounts a process sees, as the system lists them in /proc/self/mountinfo: which file system
// each one shows, from which of its folders, and where. One file system may be shown in several
// places (a folder bind-mounted elsewhere, the same disk mounted twice), and an overlay shows the
// folders it merges (its layers) at its own place under a device number of its own: a file then
// has a path through each of them, and a path compared as text with another says nothing of
// whether the two name the same file.
class MountTable {
public:
    struct Mount {
        std::uint64_t id = 0;
        std::string device;  // "major:minor" of the file system
        std::string root;    // the folder of the file system it shows, from the file system's top
        std::string point;   // where it shows it
        std::string type;    // the file system's type ("ext4", "overlay", …)
        // An overlay's layers: the folders it merges (the upper one first), as the system names
        // them. `layersKnown` is false when a layer is named in a way that cannot be placed here
        // (a path relative to the folder it was mounted from).
        std::vector<std::string> layers;
        bool layersKnown = true;
    };

    MountTable() = default;

    // Reads the text of a mountinfo file; a line it cannot read is left out.
    static MountTable parse(std::string_view text);
    // The mounts of this process (none when the system does not list them).
    static MountTable ofThisProcess();

    const std::vector<Mount>& mounts() const { return mounts_; }

    // The mount with this number; nothing when it is not listed.
    const Mount* withId(std::uint64_t id) const;
    // How many mounts show the file system of this device.
    std::size_t countOn(const std::string& device) const;
    // The mounts whose point lies inside `folder` (absolute, without links, ".", ".." or a
    // trailing "/"), not at it.
    std::vector<const Mount*> beneath(std::string_view folder) const;
    // The mount at the longest point that holds `path` (the last one listed there): the mount a
    // path without links is reached through, as far as the list tells.
    const Mount* holding(std::string_view path) const;
    // Whether some overlay is listed.
    bool hasOverlays() const { return overlays_; }

    // Keeps of each overlay's layers those `found` accepts (a layer that cannot be found here
    // shows nothing this process could name).
    template <typename Found>
    void keepLayers(Found found) {
        for (auto& mount : mounts_) {
            std::erase_if(mount.layers, [&](const std::string& layer) { return !found(layer); });
        }
    }

    // `path`, which lies inside `folder` (or is it), moved below `to` (all three absolute,
    // without a trailing "/").
    static std::string moved(std::string_view path, std::string_view folder, std::string_view to);

    // The mount the file at `path` (absolute) is reached through, or that of the nearest folder
    // above it that exists; 0 when the system does not tell.
    static std::uint64_t mountOf(const std::string& path);

private:
    void index();

    std::vector<Mount> mounts_;
    std::unordered_map<std::uint64_t, std::size_t> byId_;
    std::unordered_map<std::string, std::size_t> perDevice_;
    // Positions in `mounts_` by point (mounts at one point in the order they are listed).
    std::vector<std::size_t> sortedByPoint_;
    std::size_t longestPoint_ = 0;
    bool overlays_ = false;
};

} // namespace korvanta::agent
