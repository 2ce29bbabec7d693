#include "agent/Keys/KeyPeerProbe.hpp"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/Environment.hpp"
#include "core/Build/FileDigest.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta::agent {
namespace {

namespace fs = std::filesystem;

TEST(KeyPeerProbe, ReadsTheStartTimeAfterTheCommandName) {
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20000 7\n";
    struct Case {
        std::string stat;
        std::optional<std::string> start;
    };
    const Case cases[] = {
        {"1234 (sleep)" + tail, "987654"},
        {"42 (a) b) S (c)" + tail, "987654"},  // a name holding ") " itself
        {"42 (x)", std::nullopt},
        {"42 (x) S 1 2 3", std::nullopt},
        {"42 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 98x654 1", std::nullopt},
        {"no parenthesis at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyPeerProbe::startTimeField(c.stat), c.start) << c.stat;
    }
}

TEST(KeyPeerProbe, ReadsTheFlagsOfADescriptor) {
    struct Case {
        std::string fdinfo;
        std::optional<unsigned long> flags;
    };
    const Case cases[] = {
        {"pos:\t0\nflags:\t02000002\nmnt_id:\t8\nino:\t123\n", 02000002ul},
        {"pos:\t0\nflags:\t02\n", 02ul},
        {"flags: 0100000\n", 0100000ul},
        {"pos:\t0\nmnt_id:\t8\n", std::nullopt},
        {"flags:\t\n", std::nullopt},
        {"flags:\t0800\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyPeerProbe::fdinfoFlags(c.fdinfo), c.flags) << c.fdinfo;
    }
}

ino_t inodeOf(int fd) {
    struct stat info {};
    EXPECT_EQ(::fstat(fd, &info), 0);
    return info.st_ino;
}

TEST(KeyPeerProbe, FactsOfThisProcessOverASocketPair) {
    char self[PATH_MAX];
    ASSERT_NE(::realpath("/proc/self/exe", self), nullptr);
    struct Case {
        const char* name;
        int flags;
        bool heldAlone;
    };
    // The other end is this process's own; it counts as held alone only when close-on-exec.
    const Case cases[] = {{"close-on-exec", SOCK_CLOEXEC, true}, {"inherited over an exec", 0, false}};
    for (const auto& c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | c.flags, 0, pair), 0);
        EXPECT_EQ(KeyPeerProbe::peerInode(pair[0]), inodeOf(pair[1])) << c.name;
        KeyPeerProbe::Sighting sighting = KeyPeerProbe::sight(pair[0]);
        EXPECT_EQ(sighting.pid, ::getpid());
        EXPECT_GE(sighting.pidfd, 0);
        KeyPeer::Facts facts = KeyPeerProbe::facts(pair[0], sighting);
        EXPECT_TRUE(facts.sameUser) << c.name;
        EXPECT_TRUE(facts.steady) << c.name;
        EXPECT_EQ(facts.heldAlone, c.heldAlone) << c.name;
        EXPECT_EQ(facts.path, std::string(self)) << c.name;
        EXPECT_EQ(facts.hash, sha256Hex(self)) << c.name;
        const char* preload = std::getenv("LD_PRELOAD");
        if (!preload || !*preload) {
            EXPECT_FALSE(facts.injected) << c.name;
        }
        // Elsewhere than the installed tool: nothing is read past the path.
        KeyPeer::Facts elsewhere = KeyPeerProbe::facts(pair[0], sighting, std::string("/nonexistent/korvanta"));
        EXPECT_EQ(elsewhere.path, std::string(self));
        EXPECT_FALSE(elsewhere.steady);
        EXPECT_EQ(elsewhere.hash, std::nullopt);
        ::close(pair[0]);
        ::close(pair[1]);
    }
    EXPECT_EQ(KeyPeerProbe::facts(-1), KeyPeer::Facts{}) << "not a socket";
}

TEST(KeyPeerProbe, SeesEveryOtherHolderOfTheConnection) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const ino_t peer = inodeOf(pair[1]);
    EXPECT_TRUE(KeyPeerProbe::holders(peer, ::getpid()).empty());
    EXPECT_EQ(KeyPeerProbe::descriptorsOf(::getpid(), peer), (std::map<int, bool>{{pair[1], true}}));

    // A child that keeps a copy of the other end (inherited, so not close-on-exec there).
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int kept = ::dup(pair[1]);
        (void)kept;
        ::pause();
        ::_exit(0);
    }
    std::set<pid_t> seen;
    for (int attempt = 0; attempt < 5000 && seen.empty(); ++attempt) {
        seen = KeyPeerProbe::holders(peer, ::getpid());
        ::usleep(1000);
    }
    EXPECT_EQ(seen, std::set<pid_t>{child});
    EXPECT_FALSE(KeyPeerProbe::facts(pair[0]).heldAlone);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(KeyPeerProbe::holders(peer, ::getpid()).empty());
    EXPECT_TRUE(KeyPeerProbe::facts(pair[0]).heldAlone);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(KeyPeerProbe, APeerThatIsGoneIsNotSteady) {
    // The sighting outlives the process: its pidfd tells that it ended.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    KeyPeerProbe::Sighting sighting = KeyPeerProbe::sight(pair[0]);
    ::close(sighting.pidfd);
    sighting.pidfd = -1;
    EXPECT_FALSE(KeyPeerProbe::facts(pair[0], sighting).steady);
    ::close(pair[0]);
    ::close(pair[1]);

    SpawnedProcess child = Subprocess::spawn("/bin/true", {}, currentEnvironment());
    pid_t pid = child.pid();
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    child.wait();
    KeyPeerProbe::Sighting ended;
    ended.credentials = true;
    ended.uid = ::geteuid();
    ended.pid = pid;
    ended.pidfd = pidfd;
    ended.path = "/bin/true";
    ended.executable = KeyPeerProbe::FileIdentity{};
    ended.startTime = "1";
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
    KeyPeer::Facts facts = KeyPeerProbe::facts(other[0], ended);
    EXPECT_FALSE(facts.steady);
    EXPECT_EQ(facts.hash, std::nullopt);
    ::close(other[0]);
    ::close(other[1]);
}

// A program connects to a socket of the test's: the facts of a real peer, through its own client.
struct Listener {
    test::TempDir dir;
    fs::path path = dir / "keys.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Listener() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
    }
    ~Listener() { ::close(fd); }
};

TEST(KeyPeerProbe, SeesLoaderInjectionInTheStartingEnvironment) {
    struct Case {
        const char* name;
        const char* value;
        bool injected;
    };
    const Case cases[] = {
        {"LD_PRELOAD", "/nonexistent/preload.so", true},
        {"LD_AUDIT", "/nonexistent/audit.so", true},
        {"LD_PRELOAD", "", false},
        {"LD_LIBRARY_PATH", "/nonexistent", true},
        {"LD_LIBRARY_PATH", "/tmp", true},
        {"LD_LIBRARY_PATH", "/usr/lib:/lib", false},
        {"GCONV_PATH", "/tmp", true},
    };
    const fs::path client = test::helperPath("key_client");
    char clientPath[PATH_MAX];
    ASSERT_NE(::realpath(client.c_str(), clientPath), nullptr);
    for (const auto& c : cases) {
        Listener listener;
        Environment environment{{"PATH", "/usr/bin:/bin"},
                                {"KORVANTA_KEY_SOCKET", listener.path.string()},
                                {"ASAN_OPTIONS", "detect_leaks=0"},
                                {c.name, c.value}};
        SpawnedProcess child = Subprocess::spawn(client, {"openai"}, environment);
        int connection = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(connection, 0);
        KeyPeerProbe::Sighting sighting = KeyPeerProbe::sight(connection);
        EXPECT_EQ(sighting.pid, child.pid());
        KeyPeer::Facts facts = KeyPeerProbe::facts(connection, sighting);
        EXPECT_EQ(facts.injected, c.injected) << c.name << "=" << c.value;
        EXPECT_EQ(facts.path, std::string(clientPath));
        EXPECT_EQ(facts.hash, sha256Hex(clientPath));
        EXPECT_TRUE(facts.steady);
        // The tool's own client connects on a close-on-exec socket that no one else holds.
        EXPECT_TRUE(facts.heldAlone);
        ::close(connection);
        child.wait();
    }
}

TEST(KeyPeerProbe, TellsWhatInTheEnvironmentLoadsCodeFromElsewhereAndWhatToUnset) {
    test::TempDir dir;
    fs::create_directories(dir / "tool");
    fs::create_directories(dir / "stand-in");
    fs::create_symlink(dir / "stand-in", dir / "looks-like-tool");
    // The system's folders only: the installed tool's own folder is writable by whoever runs it.
    const std::vector<std::string> folders = KeyPeerProbe::libraryFolders();
    for (const std::string& folder : folders) {
        EXPECT_EQ(folder.rfind(dir.path().string(), 0), std::string::npos) << folder;
    }
    const std::string standIn = (dir / "stand-in").string();
    const std::string tool = (dir / "tool").string();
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyPeerProbe::environmentInjection(c.environment, folders), c.found) << c.environment;
    }
}

TEST(KeyPeerProbe, TellsWhatIsMappedFromElsewhere) {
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
        EXPECT_EQ(KeyPeerProbe::mappedInjection(c.maps, folders, tool), c.found) << c.maps;
    }
}

TEST(KeyPeerProbe, SeesALibraryLoadedFromElsewhereOnceTheRequestIsIn) {
    // The tool stand-in loads a copy of libcurl from a folder of its own before it asks, as the
    // tool does when LD_LIBRARY_PATH finds a stand-in first; the same library from the system's
    // folder is fine.
    test::TempDir dir;
    const fs::path system = "/usr/lib/x86_64-linux-gnu/libcurl.so.4";
    ASSERT_TRUE(fs::exists(system));
    fs::create_directories(dir / "stand-in");
    fs::copy_file(system, dir / "stand-in/libcurl.so.4");
    const fs::path client = test::helperPath("key_client");
    struct Case {
        fs::path library;
        bool injected;
    };
    for (const Case& c : {Case{system, false}, Case{dir / "stand-in/libcurl.so.4", true}}) {
        Listener listener;
        Environment environment{{"PATH", "/usr/bin:/bin"},
                                {"KORVANTA_KEY_SOCKET", listener.path.string()},
                                {"ASAN_OPTIONS", "detect_leaks=0"}};
        SpawnedProcess child = Subprocess::spawn(client, {"load", c.library.string(), "openai"}, environment);
        int connection = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(connection, 0);
        KeyPeerProbe::Sighting sighting = KeyPeerProbe::sight(connection);
        KeyPeer::Facts facts = KeyPeerProbe::facts(connection, sighting);
        EXPECT_EQ(facts.injected, c.injected) << c.library;
        if (c.injected) {
            EXPECT_EQ(facts.injection, "it has loaded " + fs::canonical(c.library).string() +
                                           ", from outside the system's library folders");
        }
        ::close(connection);
        child.wait();
    }
}

} // namespace
} // namespace korvanta::agent
