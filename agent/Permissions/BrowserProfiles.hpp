#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvanta::agent {

// Browser and mail profiles known by what they hold rather than by the browser's name: below the
// folders where programs keep their settings and data (the configuration and data folders,
// Flatpak's ~/.var/app, the snap homes), any folder that directly holds one of a profile's files
// (saved logins, cookies, the keys that open them) is a secret with all it holds. That covers
// every Chromium browser (Chrome, Edge, Brave, Vivaldi, Opera, Yandex, chromium-browser and their
// beta and snapshot channels), the Electron apps that keep a browser's cookie store, and the
// Mozilla programs, wherever their packaging puts them.
//
// Looking is bounded: a file is judged by the folders on its way down from the nearest such
// home, at most `depthLimit` of them; a search of a folder also by what lies beneath it, within
// a budget of folders and entries. A way deeper than that, or a search over the budget, counts as
// reaching a profile.
class BrowserProfiles {
public:
    // The names of a profile's files.
    static constexpr std::string_view markers[] = {
        "Login Data", "Login Data For Account", "Cookies", "Web Data", "Local State",
        "key4.db", "key3.db", "logins.json", "signons.sqlite", "cookies.sqlite",
    };
    static constexpr std::size_t depthLimit = 16;
    static constexpr std::size_t searchFolders = 256;
    static constexpr std::size_t searchEntries = 8192;

    // `homes`: absolute folders, as written and as resolved, without "." or "..".
    explicit BrowserProfiles(std::vector<std::string> homes);
    BrowserProfiles(const BrowserProfiles&) = delete;
    BrowserProfiles& operator=(const BrowserProfiles&) = delete;
    ~BrowserProfiles();

    const std::vector<std::string>& homes() const { return homes_; }

    // Whether reading the file at `path` (absolute, without "." or ".."; links on the way are
    // followed) could read a profile's file; with `recursive`, a read of everything beneath the
    // folder `path` (where links beneath are not followed). What was found about each folder is
    // kept for the paths judged after: the object serves one judgement.
    bool reaches(std::string_view path, bool recursive);

    static bool isMarker(std::string_view name);

private:
    enum class Folder { missing, plain, profile };
    bool look(std::string_view path, bool recursive);
    // What the folder `relative` (below the home open as `home`, known by `text`) is.
    Folder folder(int home, const std::string& relative, const std::string& text);
    Folder lookAt(int home, const std::string& relative);
    // Whether the folder `relative` below `home` holds a profile's file anywhere beneath it, or
    // is too large or deep to tell (`depth`: its level below the home).
    bool holdsProfile(int home, const std::string& relative, std::size_t depth);

    // The home at `index` of `homes_`, held open (negative when it cannot be opened).
    int openHome(std::size_t index);

    std::vector<std::string> homes_;
    std::vector<int> opened_;  // per home: not opened yet (-2), none (-1), or its descriptor
    std::unordered_map<std::string, Folder> folders_;
    // The answers given, by path, for reads ([0]) and searches ([1]).
    std::unordered_map<std::string, bool> answers_[2];
    std::vector<char> buffer_;
};

} // namespace korvanta::agent
