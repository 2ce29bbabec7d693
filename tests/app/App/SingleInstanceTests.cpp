#include <sys/stat.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "OtherAccount.hpp"
#include "TestSupport.hpp"
#include "core/Process/Subprocess.hpp"
#include "app/App/SingleInstance.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// Forwarding blocks its caller, so the second launch runs on a thread of its own while the
// first one's loop serves.
bool forwardFrom(const fs::path& socket, const std::optional<std::string>& project) {
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread second([&] {
        SingleInstance launch(socket, std::chrono::seconds(5));
        answered = launch.forward(project) == SingleInstance::Handover::taken;
        done = true;
    });
    test::waitUntil([&] { return done.load(); });
    second.join();
    return answered;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    test::AppFixture app;
    test::TempDir dir;
    fs::path socket = dir / "run/korvanta/instance.sock";
};

TEST_F(SingleInstanceTest, TheSocketLivesInThePrivateRuntimeFolderElseTheSupportFolder) {
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    EXPECT_EQ(SingleInstance::socketPath({{"XDG_RUNTIME_DIR", (dir / "run").string()}}),
              dir / "run/korvanta/instance.sock");
    EXPECT_EQ(SingleInstance::socketPath({{"XDG_RUNTIME_DIR", "relative"}, {"HOME", (dir / "home").string()}}),
              dir / "home/.local/share/Korvanta/instance.sock");
}

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverItsFolderOrAsksForTheWindow) {
    SingleInstance first(socket);
    ASSERT_TRUE(first.serve());
    struct stat folder {};
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat file {};
    ASSERT_EQ(::lstat(socket.c_str(), &file), 0);
    EXPECT_TRUE(S_ISSOCK(file.st_mode));
    EXPECT_EQ(file.st_mode & 0077, 0u) << "the socket must be the user's alone";

    QSignalSpy opened(&first, &SingleInstance::openRequested);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    // Paths are passed whole, byte for byte: with a line break or a trailing space in them, or a
    // name that is not UTF-8.
    for (const std::string path : {"/work/Weather App", "/tmp/odd\nname ", "/tmp/100%", "/tmp/bad-\xff\xfe"}) {
        EXPECT_TRUE(forwardFrom(socket, path)) << path;
        ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
        EXPECT_EQ(opened.takeFirst().at(0).toByteArray().toStdString(), path);
    }
    EXPECT_TRUE(forwardFrom(socket, std::nullopt));
    EXPECT_TRUE(test::waitUntil([&] { return shown.count() == 1; }));

    // Stopping removes the socket: nobody is left to answer.
    first.stop();
    EXPECT_FALSE(first.serving());
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_FALSE(forwardFrom(socket, std::nullopt));
}

// The answer comes from the server's own thread: a second launch hears back while the first one's
// window is busy (here its loop does not run at all), and the request is carried out once it runs.
// A peer that connects and says nothing holds the next one up only for a short while.
TEST_F(SingleInstanceTest, ASecondLaunchIsAnsweredWhileTheFirstIsBusy) {
    SingleInstance first(socket);
    ASSERT_TRUE(first.serve());
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    bool answered = false;
    std::thread second([&] {
        SingleInstance launch(socket, std::chrono::seconds(60));
        answered = launch.forward("/work/Moon") == SingleInstance::Handover::taken;
    });
    second.join();
    ::close(silent);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(opened.isEmpty()) << "carried out on the GUI thread, whose loop has not run";
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.takeFirst().at(0).toByteArray().toStdString(), "/work/Moon");
}

TEST_F(SingleInstanceTest, NobodyServingMeansNoForwardAndAStaleSocketOfOursIsReplaced) {
    EXPECT_FALSE(forwardFrom(socket, "/x"));
    // A dead socket file of ours, as a crashed instance leaves it.
    fs::create_directories(socket.parent_path());
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    EXPECT_FALSE(forwardFrom(socket, "/x"));
    SingleInstance first(socket);
    EXPECT_TRUE(first.serve());
    EXPECT_TRUE(forwardFrom(socket, std::nullopt));
}

TEST_F(SingleInstanceTest, SomethingElseInTheWayIsKeptAndNotServed) {
    fs::create_directories(socket.parent_path());
    test::writeFile(socket, "not a socket");
    SingleInstance first(socket);
    EXPECT_FALSE(first.serve());
    EXPECT_EQ(test::readFile(socket), "not a socket");

    // A live instance is never displaced by a second server.
    fs::remove(socket);
    SingleInstance serving(socket);
    ASSERT_TRUE(serving.serve());
    SingleInstance intruder(socket);
    EXPECT_FALSE(intruder.serve());
    EXPECT_TRUE(forwardFrom(socket, std::nullopt));
}

TEST_F(SingleInstanceTest, GarbageFromAPeerIsRefused) {
    SingleInstance first(socket);
    ASSERT_TRUE(first.serve());
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    std::string answer;
    std::atomic<bool> done{false};
    std::thread peer([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const char line[] = "open relative/path\n";
            [[maybe_unused]] auto sent = ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
            char buffer[32] = {};
            const auto got = ::recv(fd, buffer, sizeof buffer - 1, 0);
            answer.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        ::close(fd);
        done = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return done.load(); }));
    peer.join();
    EXPECT_EQ(answer, "refused\n");
    EXPECT_TRUE(opened.isEmpty());
}

// The window says whether Korvanta looked for another window at all, and what it found.
TEST(SingleInstanceApart, TheNoticeSaysWhetherKorvantaLookedAndWhatItFound) {
    using Reason = SingleInstance::Apart::Reason;
    struct Case {
        Reason reason;
        std::string phrase;
        std::string text;
    };
    const std::string after = " Folders opened from the desktop or a terminal open new windows until ";
    for (const Case& c : std::vector<Case>{
             {Reason::unsafeFolder, "other accounts can write to /run/user/1000",
              "This window runs on its own: Korvanta did not look for another Korvanta window, because other "
              "accounts can write to /run/user/1000." +
                  after + "that is put right."},
             {Reason::otherAccount, "another account (user id 1001) answers at /run/user/1000/korvanta/instance.sock",
              "This window runs on its own: Korvanta looked for another Korvanta window and found that another "
              "account (user id 1001) answers at /run/user/1000/korvanta/instance.sock; it told that account "
              "nothing." +
                  after + "that is put right."},
             {Reason::unanswered, "what listens at /run/user/1000/korvanta/instance.sock did not answer within 3 seconds",
              "This window runs on its own: Korvanta looked for another Korvanta window, but what listens at "
              "/run/user/1000/korvanta/instance.sock did not answer within 3 seconds." +
                  after + "it answers or ends."},
         }) {
        EXPECT_EQ((SingleInstance::Apart{c.reason, c.phrase, "/x"}.text()), c.text);
    }
}

// A listener of this account that never takes a request, as a stuck program's: its queue full,
// never accepting, or sending a byte every two seconds and never a line. A launch gives up on it
// within its patience, which covers the hand-over and the look before serving together, says
// so, and leaves the socket to it.
TEST_F(SingleInstanceTest, AListenerThatNeverAnswersHoldsALaunchNoLongerThanItsPatience) {
    const fs::path record = dir / "record";
    for (const std::string stuck : {"full", "silent", "drip"}) {
        SCOPED_TRACE(stuck);
        fs::remove_all(dir / "run");
        fs::create_directories(socket.parent_path());
        ::chmod((dir / "run").c_str(), 0700);
        ::chmod(socket.parent_path().c_str(), 0700);
        SpawnedProcess listener = Subprocess::spawn(
            test::helperPath("socket_squatter"),
            {std::to_string(::getuid()), std::to_string(::getgid()), socket.string(), record.string(), stuck},
            currentEnvironment());
        char said[32] = {};
        ASSERT_GT(::read(listener.stdoutFD(), said, sizeof said - 1), 0);
        ASSERT_EQ(std::string(said), "listening\n");

        std::atomic<bool> done{false};
        SingleInstance::Handover handed = SingleInstance::Handover::taken;
        std::optional<SingleInstance::Apart> told;
        bool served = true;
        std::optional<SingleInstance::Apart> toldWhenServing;
        std::thread launch([&] {
            SingleInstance second(socket, std::chrono::seconds(2));
            handed = second.forward("/work/Weather");
            told = second.apart();
            served = second.serve();
            toldWhenServing = second.apart();
            done = true;
        });
        // Far past its patience; far short of what such a listener holds a launch that waits on
        // it (for ever, or 256 bytes at two seconds each).
        const bool ended = test::waitUntil([&] { return done.load(); }, 60000);
        // A launch still waiting is let go by the listener's end.
        listener.signalGroup(SIGKILL);
        listener.wait();
        launch.join();
        ASSERT_TRUE(ended) << "the launch still waited on the listener";
        EXPECT_EQ(handed, SingleInstance::Handover::unanswered);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->reason, SingleInstance::Apart::Reason::unanswered);
        EXPECT_EQ(told->phrase, "what listens at " + socket.string() + " did not answer within 2 seconds");
        EXPECT_EQ(told->where, socket);
        EXPECT_FALSE(served) << "the listener's socket was taken over";
        // A full queue is still full when serving; the others took the look and are of this
        // account: the hand-over's word stands.
        EXPECT_EQ(toldWhenServing.has_value(), stuck == "full");
    }
}

// A neighbour account listening at the socket (tests/helpers/socket_squatter): in a runtime
// folder it can write to, in our own folder left open to it, or bound in our private folder but
// listened on under its own account. A launch sends it nothing and says why; the first launch
// does not serve where the neighbour could swap the socket.
class SingleInstanceNeighbour : public SingleInstanceTest {
protected:
    void SetUp() override {
        if (!neighbour.made()) {
            GTEST_SKIP() << neighbour.why();
        }
        // The neighbour reaches the runtime folder through the test's own folder.
        ::chmod(dir.path().c_str(), 0711);
        for (fs::path above = dir.path().parent_path(); above.has_relative_path(); above = above.parent_path()) {
            struct stat info {};
            if (::stat(above.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
                GTEST_SKIP() << "another account cannot pass through " << above << ", where the test's folder lies";
            }
        }
        fs::create_directories(dir / "run");
    }

    void TearDown() override {
        if (squatter) {
            squatter->signalGroup(SIGKILL);
            squatter->wait();
        }
    }

    // Starts the neighbour's listener; returns false (with the reason in `failure`) when it did not
    // get to listen.
    bool listen(bool bindFirst = false) {
        std::vector<std::string> arguments{std::to_string(neighbour.uid()), std::to_string(neighbour.gid()),
                                           socket.string(), (dir / "record").string()};
        if (bindFirst) {
            arguments.emplace_back("bind-first");
        }
        squatter = Subprocess::spawn(test::helperPath("socket_squatter"), arguments, currentEnvironment());
        std::string said;
        char buffer[256];
        while (said.find('\n') == std::string::npos) {
            const ssize_t got = ::read(squatter->stdoutFD(), buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            said.append(buffer, static_cast<std::size_t>(got));
        }
        return said == "listening\n";
    }

    std::string record() const { return fs::exists(dir / "record") ? test::readFile(dir / "record") : ""; }

    test::OtherAccount neighbour;
    std::optional<SpawnedProcess> squatter;
};

TEST_F(SingleInstanceNeighbour, NothingReachesAnotherAccountAtTheSocket) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& run)> prepare;
        bool bindFirst;
        std::string refusal;
        SingleInstance::Apart::Reason reason;
    };
    const fs::path run = dir / "run";
    const std::string neighbourID = "(user id " + std::to_string(neighbour.uid()) + ")";
    const Case cases[] = {
        {"a runtime folder other accounts can write to",
         [](const fs::path& folder) { ::chmod(folder.c_str(), 0777); }, false,
         "other accounts can write to " + run.string(), SingleInstance::Apart::Reason::unsafeFolder},
        {"a runtime folder with the sticky bit still lets the neighbour make the folder",
         [](const fs::path& folder) { ::chmod(folder.c_str(), 01777); }, false,
         (run / "korvanta").string() + " belongs to another account " + neighbourID,
         SingleInstance::Apart::Reason::unsafeFolder},
        {"our own folder left open",
         [](const fs::path& folder) {
             ::chmod(folder.c_str(), 0711);
             fs::create_directories(folder / "korvanta");
             ::chmod((folder / "korvanta").c_str(), 0777);
         },
         false, "other accounts can write to " + (run / "korvanta").string(),
         SingleInstance::Apart::Reason::unsafeFolder},
        {"a listener of another account in our private folder",
         [](const fs::path& folder) {
             ::chmod(folder.c_str(), 0700);
             fs::create_directories(folder / "korvanta");
             ::chmod((folder / "korvanta").c_str(), 0700);
         },
         true, "another account " + neighbourID + " answers at " + socket.string(),
         SingleInstance::Apart::Reason::otherAccount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(run);
        fs::create_directories(run);
        c.prepare(run);
        if (squatter) {
            squatter->signalGroup(SIGKILL);
            squatter->wait();
            squatter.reset();
        }
        ASSERT_TRUE(listen(c.bindFirst));
        SingleInstance launch(socket, std::chrono::seconds(5));
        EXPECT_EQ(launch.forward("/work/Secret Project"), SingleInstance::Handover::refused);
        ASSERT_TRUE(launch.apart());
        EXPECT_EQ(launch.apart()->reason, c.reason);
        EXPECT_EQ(launch.apart()->phrase, c.refusal);
        EXPECT_NE(c.refusal.find(launch.apart()->where.string()), std::string::npos) << "names what to put right";
        // Nor does this launch serve there.
        EXPECT_FALSE(launch.serve());
        EXPECT_TRUE(launch.apart());
        const std::string kept = record();
        EXPECT_EQ(kept.find("received"), std::string::npos) << kept;
        EXPECT_EQ(kept.find("Secret"), std::string::npos) << kept;
    }
}

// A link on the way to the socket that the neighbour owns, in a folder it shares with us (sticky,
// as /tmp): it leads to our own private folder, where our first window serves, but the neighbour
// can point it at a folder of its own whenever it likes. A launch through it neither looks there
// nor serves there, and says which link.
TEST_F(SingleInstanceNeighbour, ALinkOfAnotherAccountOnTheWayIsNotFollowed) {
    ::chmod((dir / "run").c_str(), 0700);
    SingleInstance first(socket);
    ASSERT_TRUE(first.serve());
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    fs::create_directories(dir / "shared");
    ::chmod((dir / "shared").c_str(), 01777);
    const fs::path link = dir / "shared/run";
    fs::create_directory_symlink(dir / "run", link);
    ASSERT_EQ(::lchown(link.c_str(), neighbour.uid(), neighbour.gid()), 0);

    SingleInstance launch(link / "korvanta/instance.sock", std::chrono::seconds(5));
    EXPECT_EQ(launch.forward("/work/Secret Project"), SingleInstance::Handover::refused);
    ASSERT_TRUE(launch.apart());
    EXPECT_EQ(launch.apart()->reason, SingleInstance::Apart::Reason::unsafeFolder);
    EXPECT_EQ(launch.apart()->phrase,
              link.string() + " is a link that belongs to another account (user id " + std::to_string(neighbour.uid()) + ")");
    EXPECT_EQ(launch.apart()->where, link);
    EXPECT_NE(launch.apart()->text().find("did not look for another Korvanta window"), std::string::npos);
    EXPECT_FALSE(launch.serve());
    ASSERT_TRUE(launch.apart());
    EXPECT_EQ(launch.apart()->where, link);
    test::pump(200);
    EXPECT_TRUE(opened.isEmpty());

    // Our own link there is followed.
    fs::remove(link);
    fs::create_directory_symlink(dir / "run", link);
    SingleInstance ours(link / "korvanta/instance.sock", std::chrono::seconds(5));
    EXPECT_EQ(ours.forward("/work/Moon"), SingleInstance::Handover::taken);
}

// The server answers only its own user: the neighbour's request is refused unread.
TEST_F(SingleInstanceNeighbour, TheServerAnswersOnlyItsOwnUser) {
    ::chmod((dir / "run").c_str(), 0711);
    SingleInstance first(socket);
    ASSERT_TRUE(first.serve());
    ::chmod(socket.parent_path().c_str(), 0711);
    ::chmod(socket.c_str(), 0777);
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    // The neighbour, as itself, asks for a folder to be opened.
    const std::string script =
        "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
        "try:\n  s.sendall(b'open /tmp/planted\\n')\n  print(repr(s.recv(64)))\n"
        "except (ConnectionResetError, BrokenPipeError):\n  print(repr(b''))\n";
    Subprocess::Output asked = Subprocess::run(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(neighbour.uid()), "--regid=" + std::to_string(neighbour.gid()), "--clear-groups",
         "/usr/bin/python3", "-c", script, socket.string()},
        currentEnvironment(), 30);
    EXPECT_EQ(asked.status, 0) << asked.stderr_;
    EXPECT_EQ(asked.stdout_, "b''\n") << "closed without an answer";
    test::pump(200);
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
} // namespace korvanta::app
