#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvanta::agent {

// Browser, mail and Electron profiles known by what they hold rather than by the program's name
// or where it keeps them: anywhere in a home folder, a folder that directly holds one of a
// profile's files (saved logins, cookies, the keys that open them, a web app's local storage) is
// a secret with all it holds. That covers every Chromium browser and channel, the Mozilla
// programs and their forks (LibreWolf, Waterfox, Floorp, Zen, Tor Browser, Thunderbird), the
// Electron apps that keep a browser's stores (Slack, Discord, editors), their Flatpak and snap
// homes, and a profile its program was told to keep elsewhere in the home.
//
// A file is judged by its own name and by the folders on its way down from the home, each looked
// at once per judgement: no listing budget lets a read through. A search of a folder is judged by
// what lies beneath it as well: its folders are listed, depth first, within a budget of folders
// and entries for the whole judgement, and a search that cannot be looked through within it asks.
// The folders a search does not enter (`unsearched`: the projects' state folders, where only this
// system and the agent write) are not looked through; a search reads there only what was put
// there by them.
class BrowserProfiles {
public:
    // The names of a profile's files (and of the folder "Local Storage", which holds a web
    // app's stored sign-ins).
    static constexpr std::string_view markers[] = {
        "Login Data", "Login Data For Account", "Cookies", "Web Data", "Local State", "Local Storage",
        "key4.db", "key3.db", "logins.json", "signons.sqlite", "cookies.sqlite",
    };
    // Folders one judgement may look at (on the way to the files it reads and beneath the folders
    // it searches) and entries its searches may read: more than that asks.
    static constexpr std::size_t folderBudget = 512;
    static constexpr std::size_t entryBudget = 16384;
    // How deep below the folder it searches a search is looked through.
    static constexpr std::size_t searchDepth = 128;

    // `homes`: absolute folders, as written and as resolved, without "." or "..". `unsearched`:
    // absolute folders in the same forms.
    explicit BrowserProfiles(std::vector<std::string> homes, std::vector<std::string> unsearched = {});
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
    // What the open folder `fd` is, from its listing.
    Folder classify(int fd, bool listable);
    // Whether the open folder `top` (known by `text`) holds a profile's file anywhere beneath
    // it, or is too large or deep to tell.
    bool holdsProfile(int top, const std::string& text);

    // The home at `index` of `homes_`, held open (negative when it cannot be opened).
    int openHome(std::size_t index);

    std::vector<std::string> homes_;
    std::vector<std::string> unsearched_;
    std::vector<int> opened_;  // per home: not opened yet (-2), none (-1), or its descriptor
    std::unordered_map<std::string, Folder> folders_;
    // The answers given, by path, for reads ([0]) and searches ([1]).
    std::unordered_map<std::string, bool> answers_[2];
    std::size_t foldersLeft_ = folderBudget;
    std::size_t entriesLeft_ = entryBudget;
    std::vector<char> buffer_;
};

} // namespace korvanta::agent
