#include <sys/stat.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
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
        SingleInstance launch(socket);
        answered = launch.forward(project, 5000);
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
    // Paths are passed whole, also with a line break or a trailing space in them.
    for (const std::string path : {"/work/Weather App", "/tmp/odd\nname ", "/tmp/100%"}) {
        EXPECT_TRUE(forwardFrom(socket, path)) << path;
        ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
        EXPECT_EQ(opened.takeFirst().at(0).toString().toStdString(), path);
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
        SingleInstance launch(socket);
        answered = launch.forward("/work/Moon", 60000);
    });
    second.join();
    ::close(silent);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(opened.isEmpty()) << "carried out on the GUI thread, whose loop has not run";
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.takeFirst().at(0).toString().toStdString(), "/work/Moon");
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

} // namespace
} // namespace korvanta::app
