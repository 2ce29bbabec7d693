// Reads outside the project ask in the default mode, whichever tool reads them and however the
// path is spelled (links, "..", "~", globs), and so do the agents' own folders and the image keys'
// file wherever they lie; the project's files and the system's public files stay free.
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

// The places that stay secret inside the project too: the agents' configuration folders as each
// tool reads its variable (literally: a value that is not absolute, one starting with "~"
// included, lies below the folder the agent starts in), and the image keys' file; and where uv
// keeps its cache.
TEST(SecretPathsTests, PlacesOfTheUser) {
    test::TempDir temp;
    const std::string h = (temp / "home").string();
    const std::string t = temp.path().string();
    struct Case {
        const char* name;
        korvanta::Environment environment;
        std::vector<std::string> placed;  // for an agent started in "/work/project"
        std::string uvCache;
    };
    const Case cases[] = {
        {"unset", {{"HOME", h}},
         {h + "/.claude", h + "/.claude.json", h + "/.codex", h + "/.local/share/Korvanta/dev-image-keys.json"},
         h + "/.cache/uv"},
        {"empty", {{"HOME", h}, {"CLAUDE_CONFIG_DIR", ""}, {"CODEX_HOME", ""}},
         {h + "/.claude", h + "/.claude.json", h + "/.codex", h + "/.local/share/Korvanta/dev-image-keys.json"},
         h + "/.cache/uv"},
        {"absolute",
         {{"HOME", h}, {"CLAUDE_CONFIG_DIR", t + "/claude"}, {"CODEX_HOME", t + "/codex/"},
          {"XDG_DATA_HOME", t + "/data"}, {"XDG_CACHE_HOME", t + "/cache"}},
         {t + "/claude", t + "/codex", t + "/data/Korvanta/dev-image-keys.json"}, t + "/cache/uv"},
        {"a leading ~ is no home",
         {{"HOME", h}, {"CLAUDE_CONFIG_DIR", "~/claude-config"}, {"CODEX_HOME", "~"}, {"UV_CACHE_DIR", t + "/uv"}},
         {"/work/project/~/claude-config", "/work/project/~", h + "/.local/share/Korvanta/dev-image-keys.json"},
         t + "/uv"},
        {"relative",
         {{"HOME", h}, {"CLAUDE_CONFIG_DIR", "config/claude"}, {"CODEX_HOME", "../codex"}},
         {"/work/project/config/claude", "/work/codex", h + "/.local/share/Korvanta/dev-image-keys.json"},
         h + "/.cache/uv"},
    };
    for (const auto& c : cases) {
        const SecretPaths secrets = SecretPaths::ofUser(c.environment);
        EXPECT_EQ(secrets.home(), h) << c.name;
        EXPECT_EQ(secrets.placedFor("/work/project"), c.placed) << c.name;
        EXPECT_EQ(secrets.uvCache(), c.uvCache) << c.name;
        // The design skill's folder in each agent's folder, placed the same way.
        const auto skills = secrets.skillsFor("/work/project");
        ASSERT_GE(skills.size(), 2u) << c.name;
        EXPECT_EQ(skills[0], c.placed[0] + "/skills/korvanta") << c.name;
        EXPECT_EQ(skills[1], c.placed[c.placed[1].ends_with(".claude.json") ? 2 : 1] + "/skills/korvanta") << c.name;
    }
}

// A configuration folder named "~/claude-config" lies in the project Claude Code starts in: its
// sign-in file there asks, by every tool, while the project's other files stay free; the same
// folder in the home asks as everything outside the project does.
TEST(SecretPathsTests, AgentFoldersInTheProjectAsk) {
    test::TempDir temp;
    const fs::path project = fs::canonical(temp.path()) / "project";
    const fs::path home = fs::canonical(temp.path()) / "home";
    test::writeFile(project / "~/claude-config/.credentials.json", "{\"claudeAiOauth\":\"SECRET\"}\n");
    test::writeFile(project / "codex-home/auth.json", "{\"tokens\":\"SECRET\"}\n");
    test::writeFile(project / "notes.md", "notes\n");
    fs::create_directories(project / ".korvanta");
    fs::create_directories(home);
    const SecretPaths secrets = SecretPaths::ofUser(
        {{"HOME", home.string()}, {"CLAUDE_CONFIG_DIR", "~/claude-config"}, {"CODEX_HOME", "codex-home"}});
    const std::string p = project.string();
    // The chat's policy: the working folder first (where the agent starts), then the project.
    const PermissionPolicy policy(PermissionMode::default_, {p + "/", p}, "korvanta", secrets);
    struct Case {
        std::string tool;
        JSONValue input;
        Decision expected;
    };
    const Case cases[] = {
        {"Read", path(p + "/~/claude-config/.credentials.json"), ask},
        {"Bash", bash("cat '~/claude-config/.credentials.json'"), ask},
        {"Bash", bash("cat \\~/claude-config/.credentials.json"), ask},
        {"Bash", bash("grep -r claudeAiOauth ."), ask},
        {"Bash", bash("cat codex-home/auth.json"), ask},
        {"Bash", bash("cat codex-home/../codex-home/auth.json"), ask},
        {"Grep", grep(p + "/codex-home"), ask},
        {"Grep", object({{"pattern", "SECRET"}}), ask},
        {"Read", path(home.string() + "/claude-config/.credentials.json"), ask},
        {"Bash", bash("cat ~/claude-config/.credentials.json"), ask},
        // Beside them.
        {"Bash", bash("cat notes.md"), allow},
        {"Read", path(p + "/notes.md"), allow},
        {"Bash", bash("ls '~/claude-config'"), allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << c.tool << " " << c.input.rendered(false);
    }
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
        {"Read", read("/usr/share/common-licenses/GPL-3"), allow},
        {"Read", read("/etc/passwd"), allow},
        {"Read", read(h + "/notes/todo.md"), ask},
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
        {"Read", object({}), ask},
        {"Grep", grep(p), allow},
        {"Grep", grep(p + "/src"), allow},
        {"Grep", object({{"pattern", "x"}}), allow},
        {"Grep", grep(h), ask},
        {"Grep", grep(temp.path().string()), ask},
        {"Grep", grep("/"), ask},
        {"Grep", grep("/proc"), ask},
        {"Grep", grep(h + "/.ssh"), ask},
        {"Grep", grep("keys"), ask},
        {"Glob", object({{"pattern", "**/*"}, {"path", h}}), ask},
        {"Glob", object({{"pattern", "**/*.png"}, {"path", p}}), allow},
        {"Glob", object({{"pattern", "src/*.png"}}), allow},
        {"Glob", object({{"pattern", "../*"}}), ask},
        {"Glob", object({{"pattern", "src/*/../../../*"}}), ask},
        {"Glob", object({{"pattern", h + "/*"}}), ask},
        {"Glob", object({{"pattern", "/usr/share/common-licenses/*"}}), allow},
        {"LS", object({{"path", h + "/.ssh"}}), ask},
        {"LS", object({{"path", p + "/src"}}), allow},

        {"Bash", bash("cat README.md"), allow},
        {"Bash", bash("cat " + h + "/notes/todo.md"), ask},
        {"Bash", bash("rg foo src"), allow},
        {"Bash", bash("grep -rn foo ."), allow},
        {"Bash", bash("head -n 3 src/*.png"), allow},
        {"Bash", bash("ls -la " + h + "/.ssh"), ask},
        {"Bash", bash("find " + h + " -name id_ed25519"), ask},
        {"Bash", bash("stat " + h + "/.netrc"), ask},
        {"Bash", bash("echo ~/.ssh/id_ed25519"), allow},
        {"Bash", bash("cat ~/.ssh/id_ed25519"), ask},
        {"Bash", bash("cat ~"), ask},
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

// A project that is the home folder, or a folder above it, holds the user's keys and sign-ins,
// which are no project's work: nothing read there is free, whatever list of secrets the policy
// holds (none here), while a project beside them in the home reads freely.
TEST(SecretPathsTests, ProjectInTheHomeFolder) {
    test::TempDir temp;
    const fs::path home = temp / "home";
    fs::create_directories(home / ".ssh");
    fs::create_directories(home / ".korvanta");
    fs::create_directories(home / "app/.korvanta");
    test::writeFile(home / ".ssh/id_ed25519", "secret\n");
    test::writeFile(home / "README.md", "x");
    test::writeFile(home / "app/README.md", "x");
    const std::string h = home.string();
    auto bash = [](std::string command) { return JSONValue(JSONValue::Object{{"command", std::move(command)}}); };
    auto read = [](std::string path) { return JSONValue(JSONValue::Object{{"file_path", std::move(path)}}); };
    for (const std::string& root : {h, temp.path().string(), std::string("/")}) {
        SCOPED_TRACE(root);
        PermissionPolicy policy(PermissionMode::default_, {root}, "", SecretPaths({}, h));
        EXPECT_EQ(policy.decide("Read", read(h + "/.ssh/id_ed25519")), ask);
        EXPECT_EQ(policy.decide("Read", read(h + "/README.md")), ask);
        EXPECT_EQ(policy.decide("Bash", bash("cat " + h + "/.ssh/id_ed25519")), ask);
        EXPECT_EQ(policy.decide("Bash", bash("cat " + h + "/README.md")), ask);
        EXPECT_EQ(policy.decide("Grep", JSONValue(JSONValue::Object{{"pattern", "x"}, {"path", h}})), ask);
        // The system's public files stay free.
        EXPECT_EQ(policy.decide("Bash", bash("cat /etc/passwd")), allow);
    }
    PermissionPolicy inHome(PermissionMode::default_, {h + "/app"}, "", SecretPaths({}, h));
    EXPECT_EQ(inHome.decide("Bash", bash("cat README.md")), allow);
    EXPECT_EQ(inHome.decide("Read", read(h + "/app/README.md")), allow);
    EXPECT_EQ(inHome.decide("Read", read(h + "/.ssh/id_ed25519")), ask);
}
