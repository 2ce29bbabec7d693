#include "agent/Keys/CodeOrigin.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace korvanta::agent {
namespace {

namespace fs = std::filesystem;

// Enough ".." to climb from this process's working folder to the root, wherever it lies.
std::string toTheRoot() {
    std::string climb;
    for (const auto& part : fs::current_path().relative_path()) {
        (void)part;
        climb += "../";
    }
    return climb + "../";
}

TEST(CodeOrigin, TellsWhatInTheEnvironmentLoadsCodeFromElsewhereAndWhatToUnset) {
    test::TempDir dir;
    fs::create_directories(dir / "tool");
    fs::create_directories(dir / "stand-in");
    fs::create_symlink(dir / "stand-in", dir / "looks-like-tool");
    // The system's folders only: the installed tool's own folder is writable by whoever runs it.
    const std::vector<std::string> folders = CodeOrigin::libraryFolders();
    for (const std::string& folder : folders) {
        EXPECT_EQ(folder.rfind(dir.path().string(), 0), std::string::npos) << folder;
    }
    const std::string standIn = (dir / "stand-in").string();
    const std::string tool = (dir / "tool").string();
    // From this process's working folder, each of these names the system's folder; the tool reads
    // them from its own.
    const std::string system = "usr/lib/x86_64-linux-gnu";
    ASSERT_TRUE(fs::is_directory("/" + system));
    const std::string climb = toTheRoot();
    ASSERT_EQ(fs::canonical(climb + system), fs::canonical("/" + system));
    const std::string throughCwd = "/proc/self/cwd/" + climb + system;
    fs::create_symlink(throughCwd, dir / "system-here");
    const std::string link = (dir / "system-here").string();
    auto unset = [](const std::string& name) { return " (unset " + name + " where korvanta runs)"; };
    struct Case {
        std::string environment;
        std::optional<std::string> found;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"PATH=/usr/bin\0HOME=/home/a\0"s, std::nullopt},
        {"LD_PRELOAD=\0LD_LIBRARY_PATH=\0"s, std::nullopt},
        {"LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu:/lib\0"s, std::nullopt},
        {"GCONV_PATH=/usr/lib/x86_64-linux-gnu/gconv\0"s, std::nullopt},
        {"OPENSSL_CONF=/etc/ssl/openssl.cnf\0"s, std::nullopt},
        {"LD_PRELOAD=/x.so\0"s, "it was started with LD_PRELOAD" + unset("LD_PRELOAD")},
        {"A=1\0LD_AUDIT=/x.so"s, "it was started with LD_AUDIT" + unset("LD_AUDIT")},
        {"LD_LIBRARY_PATH=/usr/lib:" + standIn + "\0",
         "its LD_LIBRARY_PATH names " + standIn + ", outside the system's library folders" + unset("LD_LIBRARY_PATH")},
        // A library, converter or TLS module put beside the installed tool is no more the system's.
        {"LD_LIBRARY_PATH=" + tool + "\0",
         "its LD_LIBRARY_PATH names " + tool + ", outside the system's library folders" + unset("LD_LIBRARY_PATH")},
        {"GCONV_PATH=" + tool + "\0",
         "its GCONV_PATH names " + tool + ", outside the system's library folders" + unset("GCONV_PATH")},
        {"OPENSSL_MODULES=" + tool,
         "its OPENSSL_MODULES names " + tool + ", outside the system's library folders" + unset("OPENSSL_MODULES")},
        {"OPENSSL_ENGINES=" + tool,
         "its OPENSSL_ENGINES names " + tool + ", outside the system's library folders" + unset("OPENSSL_ENGINES")},
        {"OPENSSL_CONF=" + tool + "/openssl.cnf\0",
         "its OPENSSL_CONF names " + tool + "/openssl.cnf, outside the system's folders" + unset("OPENSSL_CONF")},
        // A link to a folder elsewhere is judged by where it leads; an empty entry is the working folder.
        {"LD_LIBRARY_PATH=" + (dir / "looks-like-tool").string() + "\0",
         "its LD_LIBRARY_PATH names " + (dir / "looks-like-tool").string() + ", outside the system's library folders" +
             unset("LD_LIBRARY_PATH")},
        {"LD_LIBRARY_PATH=/usr/lib:\0"s,
         "its LD_LIBRARY_PATH names the working folder, outside the system's library folders" + unset("LD_LIBRARY_PATH")},
        {"GCONV_PATH=" + standIn + "\0",
         "its GCONV_PATH names " + standIn + ", outside the system's library folders" + unset("GCONV_PATH")},
        {"OPENSSL_CONF=" + standIn + "\0",
         "its OPENSSL_CONF names " + standIn + ", outside the system's folders" + unset("OPENSSL_CONF")},
        // A relative path, or one through a link of /proc that means each process's own folder,
        // whatever it would lead to here.
        {"GCONV_PATH=" + climb + system + "\0",
         "its GCONV_PATH names " + climb + system + ", a relative path" + unset("GCONV_PATH")},
        {"OPENSSL_CONF=" + climb + "etc/ssl/openssl.cnf\0",
         "its OPENSSL_CONF names " + climb + "etc/ssl/openssl.cnf, a relative path" + unset("OPENSSL_CONF")},
        {"LD_LIBRARY_PATH=/usr/lib:lib\0"s, "its LD_LIBRARY_PATH names lib, a relative path" + unset("LD_LIBRARY_PATH")},
        {"LD_LIBRARY_PATH=$ORIGIN\0"s, "its LD_LIBRARY_PATH names $ORIGIN, a relative path" + unset("LD_LIBRARY_PATH")},
        {"OPENSSL_MODULES=" + throughCwd + "\0",
         "its OPENSSL_MODULES names " + throughCwd + ", which leads through /proc" + unset("OPENSSL_MODULES")},
        {"OPENSSL_CONF=/proc/self/root/etc/ssl/openssl.cnf\0"s,
         "its OPENSSL_CONF names /proc/self/root/etc/ssl/openssl.cnf, which leads through /proc" +
             unset("OPENSSL_CONF")},
        {"LD_LIBRARY_PATH=/usr/lib:" + link + "\0",
         "its LD_LIBRARY_PATH names " + link + ", which leads through /proc" + unset("LD_LIBRARY_PATH")},
        {"GCONV_PATH=/dev/fd/0\0"s, "its GCONV_PATH names /dev/fd/0, which leads through /proc" + unset("GCONV_PATH")},
        // The system's folders, however they are written, still pass.
        {"LD_LIBRARY_PATH=/lib:/usr/lib/../lib/x86_64-linux-gnu\0OPENSSL_CONF=/usr/lib/ssl/openssl.cnf\0"s,
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeOrigin::environmentInjection(c.environment, folders), c.found) << c.environment;
    }
}

TEST(CodeOrigin, TellsWhatIsMappedFromElsewhere) {
    const std::vector<std::string> folders{"/usr/lib", "/home/a/.local/share/korvanta/1.0"};
    const std::string tool = "/home/a/.local/share/korvanta/1.0/korvanta";
    const std::string head = "7f00a0000000-7f00a0021000 ";
    struct Case {
        std::string maps;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {head + "r-xp 00000000 fe:01 1234   " + tool + "\n" + head +
             "r-xp 00002000 fe:01 99     /usr/lib/x86_64-linux-gnu/libc.so.6\n" + head + "rw-p 00000000 00:00 0 \n" +
             head + "r-xp 00000000 00:00 0                          [vdso]\n" + head +
             "r--p 00000000 fe:01 7     /tmp/data.bin\n",
         std::nullopt},
        {head + "r-xp 00002000 fe:01 99     /tmp/stand-in/libcurl.so.4\n",
         "it has loaded /tmp/stand-in/libcurl.so.4, from outside the system's library folders"},
        {head + "r-xp 00000000 00:01 5     /memfd:code (deleted)\n",
         "it has loaded /memfd:code, from outside the system's library folders"},
        {head + "r-xp 00000000 fe:01 5     /usr/library/x.so\n",
         "it has loaded /usr/library/x.so, from outside the system's library folders"},
        {head + "r-xp 00000000 fe:01 5     /usr/lib/x86_64-linux-gnu/libz.so.1 (deleted)\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeOrigin::mappedInjection(c.maps, folders, tool), c.found) << c.maps;
    }
}

TEST(CodeOrigin, ResolvesWithoutFollowingAProcesssOwnLinks) {
    test::TempDir dir;
    fs::create_symlink("/proc/self/cwd", dir / "cwd");
    fs::create_symlink(dir / "loop-b", dir / "loop-a");
    fs::create_symlink(dir / "loop-a", dir / "loop-b");
    fs::create_symlink("/usr/lib", dir / "lib");
    struct Case {
        std::string path;
        std::optional<std::string> resolved;
        bool throughProcess;
    };
    const Case cases[] = {
        {"/usr/lib", fs::canonical("/usr/lib").string(), false},
        {(dir / "lib").string(), fs::canonical("/usr/lib").string(), false},
        {"/usr/./lib/..", "/usr", false},
        {"/proc/self/cwd", std::nullopt, true},
        {"/proc/thread-self/root/usr", std::nullopt, true},
        {(dir / "cwd").string(), std::nullopt, true},
        {(dir / "loop-a").string(), std::nullopt, false},
        {(dir / "missing").string(), std::nullopt, false},
    };
    for (const auto& c : cases) {
        const CodeOrigin::Resolved resolved = CodeOrigin::resolve(c.path);
        EXPECT_EQ(resolved.path, c.resolved) << c.path;
        EXPECT_EQ(resolved.throughProcess, c.throughProcess) << c.path;
    }
}

} // namespace
} // namespace korvanta::agent
