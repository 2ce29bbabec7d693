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

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

constexpr Decision allow = Decision::allow;
constexpr Decision ask = Decision::ask;

JSONValue object(JSONValue::Object members) { return JSONValue(std::move(members)); }
JSONValue bash(std::string command) { return object({{"command", std::move(command)}}); }
JSONValue read(std::string file) { return object({{"file_path", std::move(file)}}); }
JSONValue grep(std::string folder) { return object({{"pattern", "SECRET"}, {"path", std::move(folder)}}); }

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
    for (std::size_t i = 0; i <= BrowserProfiles::searchFolders; ++i) {
        fs::create_directories(box.home.home() / ".config/wide" / ("d" + std::to_string(i)));
    }
    EXPECT_EQ(policy.decide("Grep", grep(box.h + "/.config/wide")), ask);
    EXPECT_EQ(policy.decide("Read", read(box.h + "/.config/wide/d1/file")), allow);
    // A file deeper below a home than is looked through.
    std::string deep = ".config/deep";
    for (std::size_t i = 0; i < BrowserProfiles::depthLimit; ++i) {
        deep += "/d";
    }
    fs::create_directories(box.home.home() / deep);
    EXPECT_EQ(policy.decide("Read", read(box.h + "/" + deep + "/file")), ask);
    EXPECT_EQ(policy.decide("Read", read(box.h + "/" + fs::path(deep).parent_path().string() + "/file")), allow);
    // Deeper than that, but below a folder that does not exist: nothing there to read.
    EXPECT_EQ(policy.decide("Read", read(box.h + "/.config/none/" + deep + "/file")), allow);
}
