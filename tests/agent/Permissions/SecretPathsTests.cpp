// Reads of the user's secrets ask in the default mode, whichever tool reads them and however the
// path is spelled (links, "..", "~", globs); every other read stays allowed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "PolicyRequests.hpp"
#include "agent/Permissions/SecretPaths.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

using namespace korvanta::test::requests;

namespace {

} // namespace

TEST(SecretPathsTests, PlacesOfTheUser) {
    test::TempDir temp;
    const std::string h = (temp / "home").string();
    korvanta::Environment environment = {{"HOME", h},
                                         {"XDG_CONFIG_HOME", (temp / "config").string()},
                                         {"XDG_DATA_HOME", (temp / "data").string()},
                                         {"CLAUDE_CONFIG_DIR", "~/claude-config"},
                                         {"CODEX_HOME", (temp / "codex").string()},
                                         {"DOCKER_CONFIG", (temp / "docker").string()},
                                         {"KUBECONFIG", (temp / "kube/a").string() + ":~/kube-b"},
                                         {"CARGO_HOME", (temp / "cargo").string()},
                                         {"GNUPGHOME", "~/gpg"},
                                         {"PASSWORD_STORE_DIR", (temp / "pass").string()},
                                         {"CLOUDSDK_CONFIG", "relative/gcloud"}};
    SecretPaths secrets = SecretPaths::ofUser(environment);
    EXPECT_EQ(secrets.home(), h);
    const auto& places = secrets.places();
    for (std::string place : {h + "/.ssh", h + "/.gnupg", h + "/.aws", h + "/.netrc", h + "/.git-credentials",
                              h + "/.config/gh", h + "/.claude/.credentials.json", h + "/claude-config/.credentials.json",
                              (temp / "config/gh").string(), (temp / "codex/auth.json").string(),
                              (temp / "data/Korvanta/dev-image-keys.json").string(),
                              h + "/.docker/config.json", h + "/.kube/config", h + "/.npmrc", h + "/.pypirc",
                              h + "/.cargo/credentials*", h + "/.config/gcloud", h + "/.azure",
                              h + "/.terraform.d/credentials*", h + "/.local/share/keyrings", h + "/.mozilla",
                              h + "/.config/google-chrome", h + "/.config/chromium", h + "/.password-store",
                              (temp / "config/gcloud").string(), (temp / "config/google-chrome").string(),
                              (temp / "data/keyrings").string(), (temp / "docker/config.json").string(),
                              (temp / "kube/a").string(), h + "/kube-b", (temp / "cargo/credentials*").string(),
                              h + "/gpg", (temp / "pass").string()}) {
        EXPECT_NE(std::find(places.begin(), places.end(), place), places.end()) << place;
    }
    // A relative folder from a variable would be read against some working folder: not taken.
    EXPECT_EQ(std::find(places.begin(), places.end(), "relative/gcloud"), places.end());
}

TEST(SecretPathsTests, SecretReadsAskEverywhereElseReadsRun) {
    test::TempDir temp;
    const fs::path home = temp / "home";
    const fs::path project = temp / "project";
    fs::create_directories(home / ".ssh");
    fs::create_directories(home / "notes");
    fs::create_directories(home / ".local/share/Korvanta");
    fs::create_directories(project / ".korvanta/sets");
    fs::create_directories(project / "src");
    test::writeFile(home / ".ssh/id_ed25519", "secret\n");
    test::writeFile(home / ".netrc", "machine x password y\n");
    test::writeFile(home / ".local/share/Korvanta/dev-image-keys.json", "{}\n");
    test::writeFile(home / "notes/todo.md", "todo\n");
    test::writeFile(project / "README.md", "readme\n");
    test::writeFile(project / "src/a.png", "png");
    // Planted in the project: links into the secrets.
    fs::create_directory_symlink(home / ".ssh", project / "keys");
    fs::create_symlink(home / ".netrc", project / "netrc.txt");
    fs::create_directory_symlink(home, project / "up");
    const std::string h = home.string();
    const std::string p = project.string();
    SecretPaths secrets({h + "/.ssh", h + "/.netrc", h + "/.local/share/Korvanta/dev-image-keys.json"}, h);
    PermissionPolicy policy(PermissionMode::default_, {p}, "", secrets);

    struct Case {
        std::string tool;
        JSONValue input;
        Decision expected;
    };
    auto read = [](std::string path) { return object({{"file_path", std::move(path)}}); };
    auto grep = [](std::string path) { return object({{"pattern", "x"}, {"path", std::move(path)}}); };
    auto bash = [](std::string command) { return object({{"command", std::move(command)}}); };
    const Case cases[] = {
        {"Read", read(p + "/README.md"), allow},
        {"Read", read("/etc/hostname"), allow},
        {"Read", read(h + "/notes/todo.md"), allow},
        {"Read", read(h + "/.ssh/id_ed25519"), ask},
        {"Read", read(h + "/.ssh"), ask},
        {"Read", read(h + "/.netrc"), ask},
        {"Read", read(h + "/.local/share/Korvanta/dev-image-keys.json"), ask},
        {"Read", read(h + "/notes/../.ssh/id_ed25519"), ask},
        {"Read", read(p + "/keys/id_ed25519"), ask},
        {"Read", read("keys/id_ed25519"), ask},
        {"Read", read(p + "/netrc.txt"), ask},
        {"Read", read(p + "/up/.netrc"), ask},
        {"Read", read(p + "/up/notes/../.ssh/x"), ask},
        {"Read", read("/proc/self/environ"), ask},
        {"Read", read("/proc/1/environ"), ask},
        {"Read", read("/proc/self/task/1/mem"), ask},
        {"Read", read("/proc/thread-self/environ"), ask},
        {"Read", read("/proc/self/root" + h + "/.netrc"), ask},
        // The process file system names the files of whichever process looks: never judged here.
        {"Read", read("/proc/self/status"), ask},
        {"Read", read("/proc/cpuinfo"), ask},
        {"Read", object({}), allow},
        {"Grep", grep(p), allow},
        {"Grep", grep(p + "/src"), allow},
        {"Grep", object({{"pattern", "x"}}), allow},
        {"Grep", grep(h), ask},
        {"Grep", grep(temp.path().string()), ask},
        {"Grep", grep("/"), ask},
        {"Grep", grep("/proc"), ask},
        {"Grep", grep(h + "/.ssh"), ask},
        {"Grep", grep("keys"), ask},
        {"Glob", object({{"pattern", "**/*"}, {"path", h}}), allow},
        {"LS", object({{"path", h + "/.ssh"}}), allow},

        {"Bash", bash("cat README.md"), allow},
        {"Bash", bash("cat " + h + "/notes/todo.md"), allow},
        {"Bash", bash("rg foo src"), allow},
        {"Bash", bash("grep -rn foo ."), allow},
        {"Bash", bash("head -n 3 src/*.png"), allow},
        {"Bash", bash("ls -la " + h + "/.ssh"), allow},
        {"Bash", bash("find " + h + " -name id_ed25519"), allow},
        {"Bash", bash("stat " + h + "/.netrc"), allow},
        {"Bash", bash("echo ~/.ssh/id_ed25519"), allow},
        {"Bash", bash("cat ~/.ssh/id_ed25519"), ask},
        {"Bash", bash("cat ~"), allow},
        {"Bash", bash("cat " + h + "/.ssh/id_ed25519"), ask},
        {"Bash", bash("cat \"" + h + "/.ssh/id_ed25519\""), ask},
        {"Bash", bash("cat keys/id_ed25519"), ask},
        {"Bash", bash("tail -c 100 netrc.txt"), ask},
        {"Bash", bash("head ~/.ss?/id_*"), ask},
        {"Bash", bash("cat ~/.[s]sh/*"), ask},
        {"Bash", bash("cat " + h + "/*/id_ed25519"), ask},
        {"Bash", bash("cat " + h + "/.n*"), ask},
        {"Bash", bash("cat up/.n*"), ask},
        {"Bash", bash("cat keys/*"), ask},
        {"Bash", bash("wc -c /proc/*/environ"), ask},
        {"Bash", bash("cat /proc/self/environ"), ask},
        {"Bash", bash("cat $HOME/.netrc"), ask},
        {"Bash", bash("cat \"$HOME\"/.netrc"), ask},
        {"Bash", bash("cat ~root/.netrc"), ask},
        {"Bash", bash("cat " + h + "/{.netrc,x}"), ask},
        {"Bash", bash("cat " + h + "/**/id_ed25519"), ask},
        {"Bash", bash("grep -f " + h + "/.netrc README.md"), ask},
        {"Bash", bash("grep --file=" + h + "/.netrc README.md"), ask},
        {"Bash", bash("grep -f" + h + "/.netrc README.md"), ask},
        {"Bash", bash("rg password " + h), ask},
        {"Bash", bash("grep -r password " + h + "/notes/.."), ask},
        {"Bash", bash("grep -r password up"), ask},
        {"Bash", bash("grep -R password src"), ask},
        {"Bash", bash("rg -L password src"), ask},
        {"Bash", bash("rg --follow password src"), ask},
        {"Bash", bash("shasum " + h + "/.ssh/id_ed25519"), ask},
        {"Bash", bash("cat \\\n" + h + "/.netrc"), ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << c.tool << " " << c.input.rendered(false);
        PermissionPolicy automatic(PermissionMode::auto_, {p}, "", secrets);
        EXPECT_EQ(automatic.decide(c.tool, c.input), allow) << "auto: " << c.tool << " " << c.input.rendered(false);
    }
}

// A project that is the home folder itself holds the secrets: a search of it asks, a read of
// one of its files does not.
TEST(SecretPathsTests, ProjectInTheHomeFolder) {
    test::TempDir temp;
    const std::string h = temp.path().string();
    fs::create_directories(temp / ".ssh");
    fs::create_directories(temp / ".korvanta");
    test::writeFile(temp / ".ssh/id_ed25519", "secret\n");
    test::writeFile(temp / "README.md", "x");
    PermissionPolicy policy(PermissionMode::default_, {h}, "", SecretPaths({h + "/.ssh"}, h));
    auto bash = [](std::string command) { return JSONValue(JSONValue::Object{{"command", std::move(command)}}); };
    EXPECT_EQ(policy.decide("Bash", bash("cat README.md")), allow);
    EXPECT_EQ(policy.decide("Bash", bash("rg foo")), ask);
    EXPECT_EQ(policy.decide("Bash", bash("cat *.md")), allow);
    // A shell set up to match hidden names would hand "*" the ssh folder too.
    EXPECT_EQ(policy.decide("Bash", bash("cat *")), ask);
    EXPECT_EQ(policy.decide("Bash", bash("cat .*/*")), ask);
    EXPECT_EQ(policy.decide("Grep", JSONValue(JSONValue::Object{{"pattern", "x"}})), ask);
}
