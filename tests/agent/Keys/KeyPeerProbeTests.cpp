#include "agent/Keys/KeyPeerProbe.hpp"

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/Environment.hpp"
#include "core/Build/FileDigest.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta::agent {
namespace {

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

TEST(KeyPeerProbe, FactsOfThisProcess) {
    char self[PATH_MAX];
    ASSERT_NE(::realpath("/proc/self/exe", self), nullptr);
    KeyPeer::Facts facts = KeyPeerProbe::processFacts(::getpid(), ::geteuid());
    EXPECT_TRUE(facts.sameUser);
    EXPECT_TRUE(facts.steady);
    EXPECT_EQ(facts.path, std::string(self));
    EXPECT_EQ(facts.hash, sha256Hex(self));
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !*preload) {
        EXPECT_FALSE(facts.injected);
    }

    EXPECT_FALSE(KeyPeerProbe::processFacts(::getpid(), ::geteuid() + 1).sameUser);

    // Both ends of a socket pair belong to this process: the socket tells the same facts.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    KeyPeer::Facts overSocket = KeyPeerProbe::facts(pair[0]);
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(overSocket, facts);
    EXPECT_EQ(KeyPeerProbe::facts(-1), KeyPeer::Facts{}) << "not a socket";
}

TEST(KeyPeerProbe, AProcessThatIsGoneHasNoFacts) {
    SpawnedProcess child = Subprocess::spawn("/bin/true", {}, currentEnvironment());
    pid_t pid = child.pid();
    child.wait();
    KeyPeer::Facts facts = KeyPeerProbe::processFacts(pid, ::geteuid());
    EXPECT_FALSE(facts.steady);
    EXPECT_EQ(facts.hash, std::nullopt);
}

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
    for (const auto& c : cases) {
        Environment environment{{"PATH", "/usr/bin:/bin"}, {c.name, c.value}};
        char sleepPath[PATH_MAX];
        ASSERT_NE(::realpath("/bin/sleep", sleepPath), nullptr);
        SpawnedProcess child = Subprocess::spawn("/bin/sleep", {"30"}, environment);
        // The child may still be this program for a moment, until its exec is through: wait
        // until its executable is sleep and its starting environment holds the variable.
        std::string proc = "/proc/" + std::to_string(child.pid());
        std::string entry = std::string(c.name) + "=" + c.value;
        for (int attempt = 0; attempt < 10000; ++attempt) {
            char resolved[PATH_MAX];
            std::string environ = test::readFile(proc + "/environ");
            bool hasEntry = environ.find('\0' + entry + '\0') != std::string::npos ||
                            environ.rfind(entry + '\0', 0) == 0;
            if (::realpath((proc + "/exe").c_str(), resolved) && std::string(resolved) == sleepPath && hasEntry) {
                break;
            }
            ::usleep(1000);
        }
        KeyPeer::Facts facts = KeyPeerProbe::processFacts(child.pid(), ::geteuid());
        EXPECT_EQ(facts.injected, c.injected) << c.name << "=" << c.value;
        EXPECT_EQ(facts.path, std::string(sleepPath));
        EXPECT_EQ(facts.hash, sha256Hex(sleepPath));
        EXPECT_TRUE(facts.steady);
        child.signalGroup(SIGKILL);
        child.wait();
    }
}

} // namespace
} // namespace korvanta::agent
