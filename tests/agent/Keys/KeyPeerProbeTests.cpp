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
        {"LD_LIBRARY_PATH", "/nonexistent", false},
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

} // namespace
} // namespace korvanta::agent
