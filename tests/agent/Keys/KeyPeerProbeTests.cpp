#include "agent/Keys/KeyPeerProbe.hpp"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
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

// A child of the test in namespaces of its own, non-dumpable or without capabilities as asked,
// waiting to be killed.
class Waiting {
public:
    Waiting(int namespaces, bool dumpable, bool capabilities) {
        int ready[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls here: the test process has other threads.
            ::close(ready[0]);
            char said = 'r';
            if (namespaces != 0 && ::unshare(namespaces) != 0) {
                said = '!';
            }
            if (!dumpable) {
                ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
            }
            if (!capabilities) {
                __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
                __user_cap_data_struct none[2]{};
                if (::syscall(SYS_capset, &header, none) != 0) {
                    said = '!';
                }
            }
            (void)!::write(ready[1], &said, 1);
            while (true) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char said = 0;
        ran_ = ::read(ready[0], &said, 1) == 1 && said == 'r';
        ::close(ready[0]);
    }
    ~Waiting() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    pid_t pid() const { return pid_; }
    bool ran() const { return ran_; }

private:
    pid_t pid_ = -1;
    bool ran_ = false;
};

TEST(KeyPeerProbe, NamesTheNamespacesAPeerRunsApartIn) {
    EXPECT_EQ(KeyPeerProbe::namespacesApart(::getpid()), std::nullopt);
    const std::string advice = " namespace than the Korvanta app (run korvanta outside unshare, containers and sandboxes)";
    struct Case {
        int namespaces;
        std::optional<std::string> apart;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {CLONE_NEWNS, "it runs in another mount" + advice},
        {CLONE_NEWNET, "it runs in another network" + advice},
        {CLONE_NEWUSER | CLONE_NEWNS, "it runs in another user and mount" + advice},
        {CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET, "it runs in another user, mount and network" + advice},
    };
    for (const auto& c : cases) {
        Waiting child(c.namespaces, true, true);
        if (!child.ran()) {
            GTEST_SKIP() << "this system makes no namespaces of kind " << c.namespaces << " for this test";
        }
        EXPECT_EQ(KeyPeerProbe::namespacesApart(child.pid()), c.apart) << c.namespaces;
    }
    EXPECT_EQ(KeyPeerProbe::namespacesApart(0x7ffffff0), "its namespaces cannot be read");
}

// A peer's memory is judged as a program of this account without privileges would find it: open
// when the peer is dumpable and holds no more rights than such a program, closed once it made
// itself non-dumpable. (A peer holding capabilities is closed to such a program either way.)
TEST(KeyPeerProbe, TellsWhetherAProgramOfThisAccountCouldReadAPeersMemory) {
    struct Case {
        bool dumpable;
        bool capabilities;
        bool readable;
    };
    const Case cases[] = {{true, false, true}, {false, false, false}};
    for (const auto& c : cases) {
        Waiting child(0, c.dumpable, c.capabilities);
        ASSERT_TRUE(child.ran());
        EXPECT_EQ(KeyPeerProbe::memoryReadable(child.pid()), c.readable) << "dumpable " << c.dumpable;
    }
    EXPECT_TRUE(KeyPeerProbe::memoryReadable(0x7ffffff0)) << "a process that is not there proves nothing";
}

TEST(KeyPeerProbe, SeesATracerOnAnyThread) {
    SpawnedProcess child = Subprocess::spawn(test::helperPath("key_client"), {"thread", "60"},
                                             {{"ASAN_OPTIONS", "detect_leaks=0"}});
    std::string printed;
    char byte = 0;
    while (::read(child.stdoutFD(), &byte, 1) == 1 && byte != '\n') {
        printed += byte;
    }
    const pid_t second = static_cast<pid_t>(std::atol(printed.c_str()));
    ASSERT_GT(second, 0) << printed;
    ASSERT_NE(second, child.pid());
    EXPECT_FALSE(KeyPeerProbe::traced(child.pid()));
    if (::ptrace(PTRACE_SEIZE, second, nullptr, nullptr) != 0) {
        child.signalGroup(SIGKILL);
        child.wait();
        GTEST_SKIP() << "this system does not let a process be traced";
    }
    // Its main thread is not traced; the process is.
    EXPECT_TRUE(KeyPeerProbe::traced(child.pid()));
    // A thread is let go while it is stopped.
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, second, nullptr, nullptr), 0);
    ASSERT_EQ(::waitpid(second, nullptr, __WALL), second);
    ASSERT_EQ(::ptrace(PTRACE_DETACH, second, nullptr, nullptr), 0);
    EXPECT_FALSE(KeyPeerProbe::traced(child.pid()));
    EXPECT_TRUE(KeyPeerProbe::traced(0x7ffffff0)) << "what cannot be told counts as traced";
    child.signalGroup(SIGKILL);
    child.wait();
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
