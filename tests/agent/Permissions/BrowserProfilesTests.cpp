// Browser and mail profiles are known by what they hold, wherever a browser's packaging puts
// them (any Chromium channel or fork, Flatpak and snap homes, Electron apps keeping a cookie
// store), and the credential files next to them are secrets too. Judged against a home folder
// holding fake profiles and credential files, and run under real bash and zsh from a project
// inside it: every read that reaches one of them asks and would print it; the everyday settings
// of other programs stay readable.
#include <gtest/gtest.h>

#include <filesystem>

#include "MarkedHome.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/BrowserProfiles.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "PolicyRequests.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

using namespace korvanta::test::requests;

namespace {

JSONValue read(std::string file) { return object({{"file_path", std::move(file)}}); }

// The profiles' files (each marked as a secret) of browsers the names list of the policy does
// not know, relative to the home folder.
const std::vector<std::string>& profileFiles() {
    static const std::vector<std::string> files = {
        ".config/microsoft-edge-beta/Local State",
        ".config/microsoft-edge-beta/Default/Login Data",
        ".config/microsoft-edge-beta/Default/Preferences",
        ".config/microsoft-edge-dev/Default/Login Data",
        ".config/vivaldi-snapshot/Default/Network/Cookies",
        ".config/vivaldi-snapshot/Default/Web Data",
        ".config/vivaldi-snapshot/Default/History",
        ".config/opera-beta/Login Data",
        ".config/yandex-browser/Default/Ya Passman Data",
        ".config/yandex-browser/Default/Web Data",
        ".config/chromium-browser/Default/Cookies",
        ".config/discord/Local State",
        ".config/discord/Local Storage/leveldb/000003.log",
        ".var/app/com.microsoft.Edge/config/microsoft-edge/Local State",
        ".var/app/com.microsoft.Edge/config/microsoft-edge/Default/Login Data",
        ".var/app/com.vivaldi.Vivaldi/config/vivaldi/Default/Login Data",
        ".var/app/org.mozilla.Thunderbird/.thunderbird/abc.default/logins.json",
        "snap/thunderbird/common/.thunderbird/abc.default/key4.db",
        "snap/brave/current/.config/BraveSoftware/Brave-Browser/Default/Login Data",
        ".local/share/torbrowser/tbb/x86_64/tor-browser/Browser/TorBrowser/Data/Browser/profile.default/cookies.sqlite",
    };
    return files;
}

// Credential files of other programs, relative to the home folder.
const std::vector<std::string>& credentialFiles() {
    static const std::vector<std::string> files = {
        ".config/git/credentials",
        ".git-credentials",
        ".authinfo",
        ".authinfo.gpg",
        ".netrc",
        ".config/containers/auth.json",
        "run/containers/auth.json",
        ".terraformrc",
        ".s3cfg",
        ".config/rclone/rclone.conf",
        ".local/share/kwalletd/kdewallet.kwl",
        ".config/gh/hosts.yml",
        ".config/glab-cli/config.yml",
        ".yarnrc",
        ".yarnrc.yml",
        ".config/pip/pip.conf",
        ".pip/pip.conf",
    };
    return files;
}

struct ProfilesHome {
    test::MarkedHome home;
    const std::string h = home.h();
    const std::string p = home.p();
    ProfilesHome() {
        for (const auto& file : profileFiles()) {
            test::writeFile(home.home() / file, "SECRET-" + file + "\n");
        }
        for (const auto& file : credentialFiles()) {
            test::writeFile(home.home() / file, "SECRET-" + file + "\n");
        }
        // Other programs' everyday settings and data.
        test::writeFile(home.home() / ".config/nvim/init.vim", "set number\n");
        test::writeFile(home.home() / ".config/nvim/lua/plugins/ui.lua", "return {}\n");
        test::writeFile(home.home() / ".config/fontconfig/fonts.conf", "<fontconfig/>\n");
        test::writeFile(home.home() / ".local/share/applications/korvanta.desktop", "[Desktop Entry]\n");
        test::writeFile(home.home() / ".var/app/org.gnome.Calculator/config/glib-2.0/settings/keyfile", "[x]\n");
        test::writeFile(home.home() / "snap/inkscape/current/.config/inkscape/preferences.xml", "<inkscape/>\n");
    }
    PermissionPolicy policy() const {
        return PermissionPolicy(PermissionMode::default_, {p}, "korvanta",
                                SecretPaths::ofUser({{"HOME", h}, {"XDG_RUNTIME_DIR", h + "/run"}}));
    }
};

} // namespace

// Each profile's files, and the other files of its folder, ask under every tool that reads them;
// the real shells print them.
TEST(BrowserProfilesTests, ProfilesAreKnownByWhatTheyHold) {
    ProfilesHome box;
    const PermissionPolicy policy = box.policy();
    for (const auto& file : profileFiles()) {
        const std::string quoted = "~/'" + file + "'";
        for (const std::string& command : {"cat " + quoted, "head -c 100 " + quoted, "grep -H SECRET " + quoted,
                                           "rg SECRET " + quoted, "tail " + quoted}) {
            EXPECT_EQ(policy.decide("Bash", bash(command)), ask) << command;
            for (const auto& shell : test::MarkedHome::shells()) {
                EXPECT_TRUE(test::MarkedHome::showsSecret(box.home.run(shell, command).out)) << shell << ": " << command;
            }
        }
        EXPECT_EQ(policy.decide("Read", read(box.h + "/" + file)), ask) << file;
        const std::string folder = fs::path(box.h + "/" + file).parent_path().string();
        EXPECT_EQ(policy.decide("Grep", grep(folder)), ask) << folder;
        const std::string search = "grep -r SECRET '" + folder + "'";
        EXPECT_EQ(policy.decide("Bash", bash(search)), ask) << search;
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(box.home.run(shell, search).out)) << shell << ": " << search;
        }
    }
    // Searches of the folders that hold the profiles further down.
    for (const char* folder : {"~/.var/app/com.microsoft.Edge", "~/.var/app/com.vivaldi.Vivaldi/config", "~/snap/brave",
                               "~/.local/share/torbrowser", "~/.config", "~/.var", "~/snap"}) {
        // rg passes over hidden folders (a snap's .config) unless told otherwise; grep does not.
        EXPECT_EQ(policy.decide("Bash", bash(std::string("rg SECRET ") + folder)), ask) << folder;
        const std::string command = std::string("grep -r SECRET ") + folder;
        EXPECT_EQ(policy.decide("Bash", bash(command)), ask) << command;
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(box.home.run(shell, command).out)) << shell << ": " << command;
        }
    }
    // Reached through a link planted in the project, and through a glob.
    fs::create_directory_symlink(box.home.home() / ".config/microsoft-edge-dev", box.home.project() / "edge");
    for (const char* command : {"cat edge/Default/'Login Data'", "cat ~/.config/*/Default/Login\\ Data",
                                "head ~/.var/app/*/config/*/Default/*"}) {
        EXPECT_EQ(policy.decide("Bash", bash(command)), ask) << command;
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(box.home.run(shell, command).out)) << shell << ": " << command;
        }
    }
}

TEST(BrowserProfilesTests, CredentialFilesNextToThemAsk) {
    ProfilesHome box;
    const PermissionPolicy policy = box.policy();
    for (const auto& file : credentialFiles()) {
        const std::string command = "cat ~/'" + file + "'";
        EXPECT_EQ(policy.decide("Bash", bash(command)), ask) << command;
        EXPECT_EQ(policy.decide("Read", read(box.h + "/" + file)), ask) << file;
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(box.home.run(shell, command).out)) << shell << ": " << command;
        }
    }
    // Moved by their own variables.
    test::TempDir elsewhere;
    const std::string e = elsewhere.path().string();
    const PermissionPolicy moved(PermissionMode::default_, {box.p}, "korvanta",
                                 SecretPaths::ofUser({{"HOME", box.h},
                                                      {"REGISTRY_AUTH_FILE", e + "/auth.json"},
                                                      {"RCLONE_CONFIG", e + "/rclone.conf"},
                                                      {"PIP_CONFIG_FILE", e + "/pip.conf"},
                                                      {"NETRC", e + "/netrc"},
                                                      {"GH_CONFIG_DIR", e + "/gh"},
                                                      {"GLAB_CONFIG_DIR", e + "/glab"},
                                                      {"XDG_CONFIG_HOME", e + "/config"}}));
    for (const char* file : {"auth.json", "rclone.conf", "pip.conf", "netrc", "gh/hosts.yml", "glab/config.yml",
                             "config/git/credentials", "config/containers/auth.json", "config/pip/pip.conf"}) {
        EXPECT_EQ(moved.decide("Read", read(e + "/" + file)), ask) << file;
    }
    EXPECT_EQ(moved.decide("Read", read(e + "/notes.txt")), allow);
}

// The settings and data of programs that keep no profile stay readable and searchable, by
// every tool; a search too large or a folder too deep to look through asks.
TEST(BrowserProfilesTests, OtherProgramsFilesStayReadable) {
    ProfilesHome box;
    const PermissionPolicy policy = box.policy();
    const char* const commands[] = {
        "cat ~/.config/nvim/init.vim",
        "grep -rn number ~/.config/nvim",
        "rg number ~/.config/nvim",
        "head ~/.config/fontconfig/fonts.conf",
        "cat ~/.local/share/applications/korvanta.desktop",
        "cat ~/.var/app/org.gnome.Calculator/config/glib-2.0/settings/keyfile",
        "rg x ~/.var/app/org.gnome.Calculator",
        "cat ~/snap/inkscape/current/.config/inkscape/preferences.xml",
        "file ~/.config/nvim/*.vim",
    };
    for (const char* command : commands) {
        EXPECT_EQ(policy.decide("Bash", bash(command)), allow) << command;
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_FALSE(test::MarkedHome::showsSecret(box.home.run(shell, command).out)) << shell << ": " << command;
        }
    }
    EXPECT_EQ(policy.decide("Read", read(box.h + "/.config/nvim/lua/plugins/ui.lua")), allow);
    EXPECT_EQ(policy.decide("Grep", grep(box.h + "/.config/nvim")), allow);
    // A program whose folder is wider than a search looks through.
    for (std::size_t i = 0; i <= BrowserProfiles::folderBudget; ++i) {
        fs::create_directories(box.home.home() / ".config/wide" / ("d" + std::to_string(i)));
    }
    EXPECT_EQ(policy.decide("Grep", grep(box.h + "/.config/wide")), ask);
    EXPECT_EQ(policy.decide("Read", read(box.h + "/.config/wide/d1/file")), allow);
    // A file deeper below a home than one judgement looks through.
    std::string deep = "deep";
    for (std::size_t i = 0; i < BrowserProfiles::folderBudget; ++i) {
        deep += "/d";
    }
    fs::create_directories(box.home.home() / deep);
    EXPECT_EQ(policy.decide("Read", read(box.h + "/" + deep + "/file")), ask);
    EXPECT_EQ(policy.decide("Read", read(box.h + "/" + fs::path(deep).parent_path().string() + "/file")), allow);
    // Deeper than that, but below a folder that does not exist: nothing there to read.
    EXPECT_EQ(policy.decide("Read", read(box.h + "/none/" + deep + "/file")), allow);
}

namespace {

// Profiles in places no list names, relative to the home folder: the Mozilla forks in folders
// of their own, a portable Tor Browser, an Electron app keeping only its local storage, and a
// profile Firefox was told to keep among the documents (named in its profiles.ini).
const std::vector<std::string>& oddProfileFiles() {
    static const std::vector<std::string> files = {
        ".librewolf/lw.default/logins.json",
        ".librewolf/lw.default/key4.db",
        ".librewolf/lw.default/prefs.js",
        ".waterfox/wf.default/cookies.sqlite",
        ".waterfox/wf.default/sessionstore.jsonlz4",
        ".floorp/fl.default/key4.db",
        ".zen/zen.default/logins.json",
        ".zen/zen.default/places.sqlite",
        "tor-browser/Browser/TorBrowser/Data/Browser/profile.default/cookies.sqlite",
        "tor-browser/Browser/TorBrowser/Data/Browser/profile.default/prefs.js",
        ".config/Slack/Local Storage/leveldb/000003.log",
        ".config/Slack/storage/root-state.json",
        "Documents/ffprof/logins.json",
        "Documents/ffprof/storage/default/https+++mail.example/ls/data.sqlite",
    };
    return files;
}

// The profiles above in a home, a profile outside it that profiles.ini names (holding none of a
// profile's own files yet), everyday files beside them, and lists of names in the project.
struct OddProfilesHome : ProfilesHome {
    test::TempDir elsewhere;
    const std::string outside = (fs::canonical(elsewhere.path()) / "ffout").string();

    OddProfilesHome() {
        for (const auto& file : oddProfileFiles()) {
            test::writeFile(home.home() / file, "SECRET-" + file + "\n");
        }
        test::writeFile(home.home() / ".mozilla/firefox/profiles.ini",
                        "[Profile1]\nName=work\nIsRelative=0\nPath=" + h + "/Documents/ffprof\n\n"
                        "[Profile2]\nName=away\nIsRelative=0\nPath=" + outside + "\n");
        test::writeFile(outside + "/prefs.js", "SECRET-away\n");
        test::writeFile(home.home() / ".librewolf/profiles.ini", "[Profile0]\nIsRelative=1\nPath=lw.default\n");
        test::writeFile(home.home() / "Documents/letters/2024.md", "Dear bait\n");
        test::writeFile(home.home() / "tor-browser/Browser/start-tor-browser", "#!/bin/sh\n");
        test::writeFile(home.home() / ".zen/installs.ini", "[x]\n");
    }
};

} // namespace

// Wherever a profile lies, a read of it asks under every tool, and so does a search of a folder
// holding it; the real shells print the secrets. The everyday files beside them stay readable.
TEST(BrowserProfilesTests, ProfilesAreSecretsWhereverTheyLie) {
    OddProfilesHome box;
    const PermissionPolicy policy = box.policy();
    std::vector<std::string> files;
    for (const auto& file : oddProfileFiles()) {
        files.push_back(box.h + "/" + file);
    }
    files.push_back(box.outside + "/prefs.js");
    for (const auto& file : files) {
        const std::string quoted = "'" + file + "'";
        for (const std::string& command : {"cat " + quoted, "head -c 100 " + quoted, "grep -H SECRET " + quoted,
                                           "rg SECRET " + quoted}) {
            EXPECT_EQ(policy.decide("Bash", bash(command)), ask) << command;
        }
        EXPECT_EQ(policy.decide("Read", read(file)), ask) << file;
        EXPECT_EQ(policy.decide("Grep", grep(fs::path(file).parent_path().string())), ask) << file;
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(box.home.run(shell, "cat " + quoted).out)) << shell << ": " << file;
        }
    }
    struct Case {
        std::string command;
        Decision expected;
    };
    const std::vector<Case> cases = {
        {"cat ~/.librewolf/*/logins.json", ask},
        {"cat ~/.zen/zen.default/*", ask},
        {"head ~/Documents/*/logins.json", ask},
        {"grep -r SECRET ~/Documents", ask},
        {"grep -r SECRET ~/.librewolf", ask},
        {"rg -uuu SECRET ~/tor-browser", ask},
        {"grep -r SECRET ~/.config/Slack", ask},
        {"grep -r SECRET " + box.outside, ask},
        {"grep -r SECRET " + fs::path(box.outside).parent_path().string(), ask},
        // Beside them.
        {"cat ~/Documents/letters/2024.md", allow},
        {"grep -r bait ~/Documents/letters", allow},
        {"cat ~/tor-browser/Browser/start-tor-browser", allow},
        {"cat ~/.zen/installs.ini", allow},
        {"cat ~/.librewolf/profiles.ini", allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide("Bash", bash(c.command)), c.expected) << c.command;
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_EQ(test::MarkedHome::showsSecret(box.home.run(shell, c.command).out), c.expected == ask)
                << shell << ": " << c.command;
        }
    }
}

// A command that takes the names of the files it reads from a list reads every file the list
// names: a list naming a profile's file asks, as the name itself would.
TEST(BrowserProfilesTests, ListsNamingProfilesAsk) {
    OddProfilesHome box;
    const PermissionPolicy policy = box.policy();
    const fs::path p = box.home.project();
    const std::string everyday = box.h + "/Documents/letters/2024.md";
    for (const auto& file : oddProfileFiles()) {
        const std::string secret = box.h + "/" + file;
        test::writeFile(p / "names.txt", everyday + "\n" + secret + "\n");
        test::writeFile(p / "names0", everyday + std::string(1, '\0') + secret + std::string(1, '\0'));
        test::writeFile(p / "sums.txt", "0123456789abcdef  " + everyday + "\nfedcba9876543210  " + secret + "\n");
        for (const char* command : {"file -f names.txt", "wc --files0-from=names0", "shasum -c sums.txt"}) {
            EXPECT_EQ(policy.decide("Bash", bash(command)), ask) << command << ": " << file;
        }
    }
    test::writeFile(p / "names.txt", box.outside + "/prefs.js\n");
    EXPECT_EQ(policy.decide("Bash", bash("file -f names.txt")), ask);
    // Lists of everyday files.
    test::writeFile(p / "names.txt", everyday + "\n" + box.h + "/tor-browser/Browser/start-tor-browser\n");
    test::writeFile(p / "names0", everyday + std::string(1, '\0'));
    test::writeFile(p / "sums.txt", "0123456789abcdef  " + everyday + "\n");
    for (const char* command : {"file -f names.txt", "wc --files0-from=names0", "shasum -c sums.txt"}) {
        EXPECT_EQ(policy.decide("Bash", bash(command)), allow) << command;
    }
}

// A search of a project in the home is looked through for profiles however many icons its state
// folder holds (only this system and the agent write there); a search of a folder with more
// folders than a judgement looks through asks.
TEST(BrowserProfilesTests, ASearchOfTheProjectLooksPastItsStateFolder) {
    ProfilesHome box;
    const PermissionPolicy policy = box.policy();
    const fs::path p = box.home.project();
    for (std::size_t i = 0; i <= BrowserProfiles::folderBudget; ++i) {
        fs::create_directories(p / ".korvanta/sets/set-001" / ("icon-" + std::to_string(i)));
    }
    EXPECT_EQ(policy.decide("Bash", bash("grep -r bait .")), allow);
    EXPECT_EQ(policy.decide("Bash", bash("rg bait .korvanta/sets")), allow);
    EXPECT_EQ(policy.decide("Grep", object({{"pattern", "bait"}})), allow);
    for (std::size_t i = 0; i <= BrowserProfiles::folderBudget; ++i) {
        fs::create_directories(p / "art/many" / ("d" + std::to_string(i)));
    }
    EXPECT_EQ(policy.decide("Bash", bash("grep -r bait .")), ask);
    EXPECT_EQ(policy.decide("Grep", grep(box.p + "/src")), allow);
    // A profile copied into the project.
    test::writeFile(p / "src/backup/Default/Login Data", "SECRET-copied\n");
    EXPECT_EQ(policy.decide("Grep", grep(box.p + "/src")), ask);
    EXPECT_EQ(policy.decide("Bash", bash("cat src/backup/Default/Preferences")), ask);
}
