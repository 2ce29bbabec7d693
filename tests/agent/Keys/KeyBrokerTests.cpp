#include "agent/Keys/KeyBroker.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "core/Base/Environment.hpp"
#include "core/Generator/KeySource.hpp"
#include "core/Process/Subprocess.hpp"

extern char** environ;

namespace korvanta::agent {
namespace {

namespace fs = std::filesystem;

const std::string openAIKey = "sk-proj-0123456789abcdefghijklmnop";
const std::string refusalLine = "refused Korvanta only hands keys to the korvanta it installed";

// A home with the tool installed the standalone way (a link in .local/bin to a versioned copy),
// the tool shipped with the application, a copy of it elsewhere, and a key store with one key.
struct Machine {
    test::TempDir root;
    fs::path home = root / "home";
    fs::path link = home / ".local/bin/korvanta";
    fs::path installed = home / ".local/share/korvanta/0.8.9/korvanta";
    fs::path shipped = root / "app/korvanta";
    fs::path elsewhere = root / "elsewhere/korvanta";
    fs::path socket = root / "run/keys.sock";
    std::shared_ptr<FileKeyStore> keys = std::make_shared<FileKeyStore>(root / "support/dev-image-keys.json");
    std::mutex logMutex;
    std::vector<std::string> logged;

    Machine() {
        fs::path tool = test::helperPath("key_client");
        for (const fs::path& copy : {installed, shipped, elsewhere}) {
            fs::create_directories(copy.parent_path());
            fs::copy_file(tool, copy);
        }
        fs::create_directories(link.parent_path());
        fs::create_symlink("../share/korvanta/0.8.9/korvanta", link);
        keys->save(openAIKey, ImageProvider::openai);
    }

    KeyBroker::Options options(std::size_t workers = 4) {
        KeyBroker::Options made;
        made.keys = keys;
        made.shippedTool = shipped;
        made.installedCommand = link;
        made.workers = workers;
        made.log = [this](KeyBroker::Level, const std::string& line) {
            std::lock_guard guard(logMutex);
            logged.push_back(line);
        };
        return made;
    }

    std::vector<std::string> log() {
        std::lock_guard guard(logMutex);
        return logged;
    }

    Environment environment(const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        Environment made = currentEnvironment();
        made["KORVANTA_KEY_SOCKET"] = socket.string();
        for (const auto& [name, value] : extra) {
            made[name] = value;
        }
        return made;
    }

    // What the tool stand-in printed, without its line feed.
    std::string ask(const fs::path& program, const std::string& provider,
                    const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        auto output = Subprocess::run(program, {provider}, environment(extra), 60);
        EXPECT_EQ(output.status, 0) << output.stderr_;
        std::string text = output.stdout_;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
};

// One exchange from this test process, which is not the tool.
std::string exchangeFromHere(const fs::path& socket, const std::string& line) {
    auto outcome = KeySource::exchange(socket, line, 30, 30);
    EXPECT_EQ(outcome.kind, KeySource::Exchange::Kind::reply);
    return outcome.bytes;
}

TEST(KeyBroker, HandsKeysToTheInstalledToolOnly) {
    Machine machine;
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);

    struct Case {
        const char* name;
        fs::path program;
        std::string provider;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string printed;
    };
    const Case cases[] = {
        {"the installed command", machine.link, "openai", {}, "key " + openAIKey},
        {"the installed file itself", machine.installed, "openai", {}, "key " + openAIKey},
        {"codex", machine.link, "codex", {}, "refused Codex needs no key"},
        {"a provider without a key", machine.link, "openrouter", {},
         "refused No OpenRouter key in Korvanta's settings"},
        {"a copy elsewhere", machine.elsewhere, "openai", {}, refusalLine},
        {"the shipped copy, which is not what is installed", machine.shipped, "openai", {}, refusalLine},
        {"LD_PRELOAD", machine.link, "openai", {{"LD_PRELOAD", "/nonexistent/preload.so"}}, refusalLine},
        {"LD_AUDIT", machine.link, "openai", {{"LD_AUDIT", "/nonexistent/audit.so"}}, refusalLine},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine.ask(c.program, c.provider, c.environment), c.printed) << c.name;
    }

    EXPECT_EQ(exchangeFromHere(machine.socket, "{\"provider\":\"openai\"}\n"),
              "{\"error\":\"Korvanta only hands keys to the korvanta it installed\"}\n");

    auto log = machine.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "refused a key request from an unknown program"), 5);
    for (const auto& line : log) {
        EXPECT_EQ(line.find(openAIKey), std::string::npos);
    }
}

TEST(KeyBroker, RefusesAnInstalledToolThatIsNotTheShippedOne) {
    Machine machine;
    // Same program, one byte more: it still runs, but its hash is another.
    {
        std::string bytes = test::readFile(machine.installed);
        fs::remove(machine.installed);
        test::writeFile(machine.installed, bytes + '\0');
        fs::permissions(machine.installed, fs::perms::owner_all);
    }
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
    EXPECT_EQ(machine.ask(machine.link, "openai"), refusalLine);

    // With nothing installed, nobody gets a key.
    fs::remove(machine.link);
    EXPECT_EQ(machine.ask(machine.installed, "openai"), refusalLine);
}

TEST(KeyBroker, RefusesATracedTool) {
    Machine machine;
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);

    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    Environment environment = machine.environment({{"ASAN_OPTIONS", "detect_leaks=0"}});
    std::vector<std::string> strings = environmentStrings(environment);
    std::vector<char*> envp;
    for (auto& s : strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::string program = machine.link.string();
    std::string provider = "openai";
    char* argv[] = {program.data(), provider.data(), nullptr};

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(output[1], 1);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(99);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(98);
    }
    ::close(output[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    std::string printed;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) {
        printed.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 99) {
        GTEST_SKIP() << "this system does not let a process be traced";
    }
    EXPECT_EQ(printed, refusalLine + "\n");
}

TEST(KeyBroker, ReplacesOnlyItsUsersStaleSocket) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        KeyBroker::Outcome outcome;
        bool keepsWhatWasThere;
    };
    auto staleSocket = [](const fs::path& path) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);  // the file stays, nobody answers
    };
    const Case cases[] = {
        {"a stale socket", staleSocket, KeyBroker::Outcome::listening, false},
        {"a regular file", [](const fs::path& path) { test::writeFile(path, "precious"); },
         KeyBroker::Outcome::pathTaken, true},
        {"a regular file in the way", [](const fs::path& path) { test::writeFile(path, ""); },
         KeyBroker::Outcome::pathTaken, true},
        {"a link to a stale socket",
         [&](const fs::path& path) {
             staleSocket(path.parent_path() / "other.sock");
             fs::create_symlink(path.parent_path() / "other.sock", path);
         },
         KeyBroker::Outcome::pathTaken, true},
        {"a folder", [](const fs::path& path) { fs::create_directories(path / "inside"); },
         KeyBroker::Outcome::pathTaken, true},
    };
    for (const auto& c : cases) {
        Machine machine;
        fs::create_directories(machine.socket.parent_path());
        c.plant(machine.socket);
        struct stat before {};
        ASSERT_EQ(::lstat(machine.socket.c_str(), &before), 0);
        KeyBroker broker(machine.options());
        EXPECT_EQ(broker.start(machine.socket), c.outcome) << c.name;
        struct stat after {};
        ASSERT_EQ(::lstat(machine.socket.c_str(), &after), 0) << c.name;
        if (c.keepsWhatWasThere) {
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        }
        EXPECT_TRUE(S_ISSOCK(after.st_mode) || c.keepsWhatWasThere) << c.name;
        if (c.outcome == KeyBroker::Outcome::listening) {
            EXPECT_EQ(machine.ask(machine.link, "openai"), "key " + openAIKey) << c.name;
        } else {
            EXPECT_EQ(machine.log(), std::vector<std::string>{"another file is at the key socket path"}) << c.name;
            broker.stop();
            EXPECT_TRUE(fs::exists(fs::symlink_status(machine.socket))) << "stop leaves others' files: " << c.name;
            if (fs::is_regular_file(fs::symlink_status(machine.socket))) {
                EXPECT_TRUE(test::readFile(machine.socket) == "precious" || test::readFile(machine.socket).empty());
            }
        }
    }
}

TEST(KeyBroker, LeavesAnotherRunningBrokerAlone) {
    Machine machine;
    KeyBroker first(machine.options());
    ASSERT_EQ(first.start(machine.socket), KeyBroker::Outcome::listening);
    KeyBroker second(machine.options());
    EXPECT_EQ(second.start(machine.socket), KeyBroker::Outcome::anotherAnswers);
    EXPECT_EQ(machine.ask(machine.link, "openai"), "key " + openAIKey);
    second.stop();
    EXPECT_TRUE(fs::exists(fs::symlink_status(machine.socket)));
    auto log = machine.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "another Korvanta already answers on the key socket"), log.end());
}

TEST(KeyBroker, SocketIsPrivateAndGoneAfterStop) {
    Machine machine;
    fs::path socket = machine.root / "run/a/b/keys.sock";
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(socket), KeyBroker::Outcome::listening);
    EXPECT_EQ(broker.start(socket), KeyBroker::Outcome::alreadyListening);
    for (const fs::path& folder : {machine.root / "run", machine.root / "run/a", machine.root / "run/a/b"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    broker.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    EXPECT_FALSE(broker.listening());
}

TEST(KeyBroker, TakesSocketPathsOfAtMost103Bytes) {
    Machine machine;
    for (std::size_t length : {103u, 104u}) {
        fs::path folder = machine.root / "p";
        std::string name(length - folder.string().size() - 1, 's');
        fs::path socket = folder / name;
        ASSERT_EQ(socket.string().size(), length);
        KeyBroker broker(machine.options());
        auto outcome = broker.start(socket);
        if (length == 103) {
            EXPECT_EQ(outcome, KeyBroker::Outcome::listening);
            EXPECT_TRUE(fs::exists(fs::symlink_status(socket)));
        } else {
            EXPECT_EQ(outcome, KeyBroker::Outcome::pathTooLong);
            EXPECT_EQ(machine.log().back(), "socket path too long");
        }
    }
}

// The socket inodes among a process's descriptors.
std::set<std::string> socketsOf(const std::string& pid) {
    std::set<std::string> sockets;
    for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd")) {
        std::error_code error;
        fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0) {
            sockets.insert(target.string());
        }
    }
    return sockets;
}

TEST(KeyBroker, ChildrenHoldNeitherTheListeningSocketNorAConnection) {
    Machine machine;
    std::set<std::string> before = socketsOf("self");
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);

    // A client that says nothing keeps one connection open in the broker.
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, machine.socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::set<std::string> brokers;
    for (int attempt = 0; attempt < 2000 && brokers.size() < 3; ++attempt) {
        brokers.clear();
        std::set<std::string> now = socketsOf("self");
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                            std::inserter(brokers, brokers.end()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The listening socket, the client's end and the accepted end.
    ASSERT_GE(brokers.size(), 3u);

    // A plain spawn passes on every descriptor that is not close-on-exec.
    pid_t child = 0;
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    std::set<std::string> inherited = socketsOf(std::to_string(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (const auto& socket : brokers) {
        EXPECT_EQ(inherited.count(socket), 0u) << socket;
    }
    ::close(client);
}

TEST(KeyBroker, ServesManyClientsAtOnceWithFewWorkers) {
    Machine machine;
    KeyBroker broker(machine.options(2));
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
    std::vector<std::string> replies(12);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        clients.emplace_back([&, i] { replies[i] = exchangeFromHere(machine.socket, "{\"provider\":\"openai\"}\n"); });
    }
    std::string tool[3];
    std::thread tools([&] {
        for (auto& printed : tool) {
            printed = machine.ask(machine.link, "openai");
        }
    });
    for (auto& thread : clients) {
        thread.join();
    }
    tools.join();
    for (const auto& reply : replies) {
        EXPECT_EQ(reply, "{\"error\":\"Korvanta only hands keys to the korvanta it installed\"}\n");
    }
    for (const auto& printed : tool) {
        EXPECT_EQ(printed, "key " + openAIKey);
    }
}

TEST(KeyBroker, ReadsOneRequestLine) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool closeAfter;
        std::string request;
    };
    const Case cases[] = {
        {"in small pieces, answered at the line feed", {"{\"pro", "vider\":", "\"openai\"}", "\n"}, false,
         "{\"provider\":\"openai\"}\n"},
        {"bytes after the line feed in the same read", {"{}\n{}"}, false, "{}\n{}"},
        {"closed early", {"{\"provider\":"}, true, "{\"provider\":"},
        {"nothing at all", {}, true, ""},
    };
    for (const auto& c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::thread writer([&] {
            for (const auto& piece : c.pieces) {
                ASSERT_EQ(::send(pair[1], piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (c.closeAfter) {
                ::shutdown(pair[1], SHUT_WR);
            }
        });
        EXPECT_EQ(KeyBroker::readLine(pair[0], 60), c.request) << c.name;
        writer.join();
        ::close(pair[0]);
        ::close(pair[1]);
    }

    // Without a line feed, reading ends once 4096 bytes are in.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::string flood(10000, 'x');
    ASSERT_EQ(::send(pair[1], flood.data(), flood.size(), MSG_NOSIGNAL), static_cast<ssize_t>(flood.size()));
    std::string read = KeyBroker::readLine(pair[0], 60);
    EXPECT_GE(read.size(), KeyBroker::requestCap);
    EXPECT_LT(read.size(), KeyBroker::requestCap + 1024);
    // A silent client ends reading at the deadline with nothing.
    int silent[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, silent), 0);
    EXPECT_EQ(KeyBroker::readLine(silent[0], 0.05), "");
    for (int fd : {pair[0], pair[1], silent[0], silent[1]}) {
        ::close(fd);
    }
}

} // namespace
} // namespace korvanta::agent
