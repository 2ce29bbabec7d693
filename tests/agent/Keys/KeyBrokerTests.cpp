#include "agent/Keys/KeyBroker.hpp"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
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

// Each Machine saves this text as its OpenAI key, and some tests search the log lines for it, so a
// key that leaks into the log is found.
const std::string openAIKey = "sk-proj-0123456789abcdefghijklmnop";
// What the tool prints on a refusal: the word refused, then the broker's error text. The raw JSON
// replies checked further down hold the same sentence without that word, and a specific reason
// follows after a colon.
const std::string refusalLine = "refused Korvanta only hands keys to the korvanta it installed";

// A home with the tool installed the standalone way (a link in .local/bin to a versioned copy),
// the tool shipped with the application, a copy of it elsewhere, and a key store with one key.
struct Machine {
    // The members below are initialised in declaration order and build on one another, so root has
    // to stay first and home ahead of link and installed.
    test::TempDir root;
    fs::path home = root / "home";
    fs::path link = home / ".local/bin/korvanta";
    fs::path installed = home / ".local/share/korvanta/0.8.9/korvanta";
    fs::path shipped = root / "app/korvanta";
    fs::path elsewhere = root / "elsewhere/korvanta";
    fs::path socket = root / "run/keys.sock";
    std::shared_ptr<FileKeyStore> keys = std::make_shared<FileKeyStore>(root / "support/dev-image-keys.json");
    // Guards logged, because the log callback may run on the broker's threads while a test reads
    // the lines.
    std::mutex logMutex;
    std::vector<std::string> logged;

    Machine() {
        // One binary is copied to three places, so the copies have the same bytes and differ only
        // in where they lie. Tests that accept one and refuse another therefore show that location
        // matters.
        fs::path tool = test::helperPath("key_client");
        for (const fs::path& copy : {installed, shipped, elsewhere}) {
            fs::create_directories(copy.parent_path());
            fs::copy_file(tool, copy);
        }
        fs::create_directories(link.parent_path());
        // The relative target is resolved from the link's own folder: .local/bin plus
        // ../share/korvanta/0.8.9/korvanta gives .local/share/korvanta/0.8.9/korvanta, which is
        // the installed path.
        fs::create_symlink("../share/korvanta/0.8.9/korvanta", link);
        // Only OpenAI has a key at the start; a test that needs another provider's key saves it
        // itself.
        keys->save(openAIKey, ImageProvider::openai);
    }

    // The log callback captures this Machine by pointer, so it must outlive each broker made from
    // these options.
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

    // Returns a copy made under the lock, so a test can walk through the lines while the broker
    // goes on logging.
    std::vector<std::string> log() {
        std::lock_guard guard(logMutex);
        return logged;
    }

    // Builds on the test's own environment. An inherited LD_LIBRARY_PATH is dropped first, since
    // it could cause a refusal by itself, and the extras come last, so a case can set that
    // variable again on purpose.
    Environment environment(const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        Environment made = currentEnvironment();
        made["KORVANTA_KEY_SOCKET"] = socket.string();
        made.erase("LD_LIBRARY_PATH");
        for (const auto& [name, value] : extra) {
            made[name] = value;
        }
        return made;
    }

    // What the tool stand-in printed, without its line feed.
    std::string ask(const fs::path& program, const std::string& provider,
                    const std::vector<std::pair<std::string, std::string>>& extra = {},
                    const std::optional<std::string>& baseURL = std::nullopt,
                    const std::optional<fs::path>& workingFolder = std::nullopt) const {
        std::vector<std::string> arguments{provider};
        if (baseURL) {
            arguments.push_back(*baseURL);
        }
        Subprocess::SpawnOptions options;
        options.workingDirectory = workingFolder;
        auto output = Subprocess::run(program, arguments, environment(extra), 60, options);
        // The tool is expected to exit with 0 even when it is refused, so callers tell a key from
        // a refusal by the printed text alone.
        EXPECT_EQ(output.status, 0) << output.stderr_;
        std::string text = output.stdout_;
        // Takes off a single line feed at most, so a second one would still show up in the
        // comparison.
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
};

// Polls until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tested before the clock on each round. It can therefore succeed with no
    // time left, and a change during the last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One exchange from this test process, which is not the tool.
std::string exchangeFromHere(const fs::path& socket, const std::string& line) {
    // A refusal is also an ordinary reply at this level, so callers have to look at the bytes.
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a string.
    auto outcome = KeySource::exchange(socket, line, 30, 30);
    EXPECT_EQ(outcome.kind, KeySource::Exchange::Kind::reply);
    return outcome.bytes;
}

// A single broker serves the whole table and the direct exchange after it, so its log builds up
// and the counts at the end cover all of them together.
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
    // The copy elsewhere and the shipped one have the installed tool's exact bytes and are still
    // refused, so the right content alone is not enough. The preload and audit files do not exist:
    // setting the variable already leads to the refusal, and the loader carries on without them,
    // so the tool can still ask.
    const Case cases[] = {
        {"the installed command", machine.link, "openai", {}, "key " + openAIKey},
        {"the installed file itself", machine.installed, "openai", {}, "key " + openAIKey},
        {"codex", machine.link, "codex", {}, "refused Codex needs no key"},
        {"a provider without a key", machine.link, "openrouter", {},
         "refused No OpenRouter key in Korvanta's settings"},
        {"a copy elsewhere", machine.elsewhere, "openai", {}, refusalLine},
        {"the shipped copy, which is not what is installed", machine.shipped, "openai", {}, refusalLine},
        {"LD_PRELOAD", machine.link, "openai", {{"LD_PRELOAD", "/nonexistent/preload.so"}},
         refusalLine + ": it was started with LD_PRELOAD (unset LD_PRELOAD where korvanta runs)"},
        {"LD_AUDIT", machine.link, "openai", {{"LD_AUDIT", "/nonexistent/audit.so"}},
         refusalLine + ": it was started with LD_AUDIT (unset LD_AUDIT where korvanta runs)"},
        {"a library folder elsewhere", machine.link, "openai", {{"LD_LIBRARY_PATH", machine.root.path().string()}},
         refusalLine + ": its LD_LIBRARY_PATH names " + machine.root.path().string() +
             ", outside the system's library folders (unset LD_LIBRARY_PATH where korvanta runs)"},
        {"the system's library folder", machine.link, "openai", {{"LD_LIBRARY_PATH", "/usr/lib/x86_64-linux-gnu"}},
         "key " + openAIKey},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine.ask(c.program, c.provider, c.environment), c.printed) << c.name;
    }

    EXPECT_EQ(exchangeFromHere(machine.socket, "{\"provider\":\"openai\"}\n"),
              "{\"error\":\"Korvanta only hands keys to the korvanta it installed\"}\n");

    auto log = machine.log();
    // The three are the copy elsewhere, the shipped copy and this test process. Refusals for a
    // loader variable are logged with their own reason and do not count here.
    EXPECT_EQ(std::count(log.begin(), log.end(), "refused a key request from an unknown program"), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "refused a key request: it was started with LD_PRELOAD (unset LD_PRELOAD where korvanta runs)"),
              1);
    for (const auto& line : log) {
        EXPECT_EQ(line.find(openAIKey), std::string::npos);
    }
}

// Code planted beside the installed tool is not the system's: whatever loader, converter or TLS
// variable names that folder, the tool gets no key and is told which variable to unset; the same
// tool with a clean environment still gets it.
TEST(KeyBroker, RefusesAToolPointedAtCodeBesideItself) {
    Machine machine;
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
    // The folder of the versioned copy, which belongs to the installation but is not one of the
    // system's library folders.
    const fs::path beside = machine.installed.parent_path();
    // A genuine library is copied, so the loader can load it from the planted place and the tool
    // still starts and reaches the broker.
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libcurl.so.4", beside / "libcurl.so.4");
    test::writeFile(beside / "openssl.cnf", "openssl_conf = planted\n");
    const std::string folder = beside.string();
    struct Case {
        const char* name;
        std::string value;
        std::string said;
    };
    // The wording depends on the kind of variable. Search folders are quoted and called outside
    // the system's library folders, OPENSSL_CONF names a file and is held against the system's
    // folders, and LD_PRELOAD and LD_AUDIT are refused without quoting their value.
    const Case cases[] = {
        {"LD_LIBRARY_PATH", folder, "its LD_LIBRARY_PATH names " + folder + ", outside the system's library folders"},
        {"GCONV_PATH", folder, "its GCONV_PATH names " + folder + ", outside the system's library folders"},
        {"OPENSSL_MODULES", folder, "its OPENSSL_MODULES names " + folder + ", outside the system's library folders"},
        {"OPENSSL_ENGINES", folder, "its OPENSSL_ENGINES names " + folder + ", outside the system's library folders"},
        {"OPENSSL_CONF", folder + "/openssl.cnf",
         "its OPENSSL_CONF names " + folder + "/openssl.cnf, outside the system's folders"},
        {"LD_PRELOAD", folder + "/libcurl.so.4", "it was started with LD_PRELOAD"},
        // An audit library that is not there: the loader says so and goes on, as far as the broker.
        {"LD_AUDIT", folder + "/audit.so", "it was started with LD_AUDIT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine.ask(machine.link, "openai", {{c.name, c.value}}),
                  refusalLine + ": " + c.said + " (unset " + c.name + " where korvanta runs)")
            << c.name;
    }
    // Asked of the same broker after all the refusals: an earlier refusal must not count against a
    // later clean start of the same file.
    EXPECT_EQ(machine.ask(machine.link, "openai"), "key " + openAIKey);
}

// The application's working folder for a while (a broker resolves nothing in it any more).
struct WorkingFolder {
    // Initialised before the constructor body changes the folder, so it holds the old one. The
    // working folder belongs to the whole process, and the destructor puts it back even when an
    // ASSERT leaves the test early.
    fs::path before = fs::current_path();
    explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before); }
};

// A relative path, or one through the tool's own /proc/self/cwd, names the caller's folder for
// the tool: here the application runs in the root folder, where each of them would name the
// system's, and the tool in a folder holding a copy of the system's tree with a stand-in libcurl.
// Each is refused with the variable to unset; the same tool there with a clean environment still
// gets its key.
TEST(KeyBroker, RefusesLoaderPathsThatMeanTheToolsOwnFolder) {
    Machine machine;
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
    // Mirrors part of the system's tree, so that the relative values below name existing files
    // both from the root folder and from here.
    const fs::path planted = machine.root / "planted";
    fs::create_directories(planted / "usr/lib/x86_64-linux-gnu");
    fs::create_directories(planted / "etc/ssl");
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libcurl.so.4", planted / "usr/lib/x86_64-linux-gnu/libcurl.so.4");
    test::writeFile(planted / "etc/ssl/openssl.cnf", "openssl_conf = planted\n");
    // Without the real file, etc/ssl/openssl.cnf would not exist as seen from the root folder, and
    // the case could not show that a relative path is refused even where it would name a system
    // file for the application.
    ASSERT_TRUE(fs::exists("/etc/ssl/openssl.cnf"));
    WorkingFolder root("/");
    struct Case {
        const char* name;
        std::string value;
        std::string why;
    };
    const Case cases[] = {
        {"GCONV_PATH", "usr/lib/x86_64-linux-gnu", "a relative path"},
        {"LD_LIBRARY_PATH", "/usr/lib:./usr/lib/x86_64-linux-gnu", "a relative path"},
        {"OPENSSL_CONF", "etc/ssl/openssl.cnf", "a relative path"},
        {"LD_LIBRARY_PATH", "/proc/self/cwd/usr/lib/x86_64-linux-gnu", "which leads through /proc"},
        {"OPENSSL_MODULES", "/proc/self/cwd/usr/lib/x86_64-linux-gnu", "which leads through /proc"},
        {"OPENSSL_CONF", "/proc/self/cwd/etc/ssl/openssl.cnf", "which leads through /proc"},
    };
    for (const auto& c : cases) {
        // The broker names just the offending entry of a list. From
        // /usr/lib:./usr/lib/x86_64-linux-gnu the text after the last colon is
        // ./usr/lib/x86_64-linux-gnu; a value without a colon is taken whole.
        std::string entry = c.value.substr(c.value.rfind(':') == std::string::npos ? 0 : c.value.rfind(':') + 1);
        // The tool is started with planted as its working folder while this process stays in the
        // root folder, so the same text means two different places to the two of them.
        EXPECT_EQ(machine.ask(machine.link, "openai", {{c.name, c.value}}, std::nullopt, planted),
                  refusalLine + ": its " + c.name + " names " + entry + ", " + c.why + " (unset " + c.name +
                      " where korvanta runs)")
            << c.name << "=" << c.value;
    }
    EXPECT_EQ(machine.ask(machine.link, "openai", {}, std::nullopt, planted), "key " + openAIKey);
}

TEST(KeyBroker, RefusesAnInstalledToolThatIsNotTheShippedOne) {
    Machine machine;
    // Same program, one byte more: it still runs, but its hash is another.
    {
        // The bytes are read before the file is removed, as the same path is then written afresh.
        // The new file does not carry over the execute permission, so it is set again afterwards.
        std::string bytes = test::readFile(machine.installed);
        fs::remove(machine.installed);
        // Adding a char to a std::string appends it even when it is zero, so the file really grows
        // by one byte. Data after the end of an ELF program does not stop it from running.
        test::writeFile(machine.installed, bytes + '\0');
        fs::permissions(machine.installed, fs::perms::owner_all);
    }
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
    EXPECT_EQ(machine.ask(machine.link, "openai"), refusalLine);

    // With nothing installed, nobody gets a key.
    fs::remove(machine.link);
    // The file itself is still in place and is started by its own path, because the link that
    // would lead to it is gone.
    EXPECT_EQ(machine.ask(machine.installed, "openai"), refusalLine);
}

// Starts the tool by hand with fork and execve, as the child has to ask for tracing between the
// two, which ask offers no way to do.
TEST(KeyBroker, RefusesATracedTool) {
    Machine machine;
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);

    int output[2];
    // Both ends close on exec, but the copy that dup2 puts at descriptor 1 does not inherit that
    // flag. The tool thus keeps its output and no spare write end that would hold the pipe open.
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    // LeakSanitizer does not work in a process that is being traced, so a sanitizer build of the
    // tool would fail for that reason instead of reporting the refusal.
    Environment environment = machine.environment({{"ASAN_OPTIONS", "detect_leaks=0"}});
    // Owns the text that envp points into, so it must stay alive and unchanged until the exec. All
    // of this is prepared before the fork, because the broker's threads are running and the child
    // of a threaded process may only make async-signal-safe calls, which rules out allocating
    // memory.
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
        // Exit code 99 means that tracing was not permitted and becomes a skip below; 98 means
        // that the exec failed, which leaves the output empty and fails the comparison.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(99);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(98);
    }
    ::close(output[1]);
    int status = 0;
    // A traced child stops at its exec and at each signal, and stays stopped until it is
    // continued. The loop ends once waitpid reports an exit or a death instead of a stop.
    while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        // The SIGTRAP comes from tracing and is dropped by passing 0; another signal is handed on,
        // so the tool sees it as it would without a tracer.
        int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    std::string printed;
    char buffer[4096];
    ssize_t got;
    // Reads until the end of the pipe, which comes only because the parent closed its own write
    // end after the fork. The tool has already ended here, and its short line waits in the pipe's
    // buffer.
    while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) {
        printed.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 99) {
        GTEST_SKIP() << "this system does not let a process be traced";
    }
    // The line feed is part of the expected text, as this output is read raw and not trimmed by
    // ask.
    EXPECT_EQ(printed, refusalLine + ": it is traced\n");
}

// Each row plants something at the socket path before the start. Only a socket that nobody answers
// on may be replaced; the other things must survive both the failed start and the stop.
TEST(KeyBroker, ReplacesOnlyItsUsersStaleSocket) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        KeyBroker::Outcome outcome;
        bool keepsWhatWasThere;
    };
    // Binding creates the socket file and closing the descriptor does not remove it, so a later
    // connect finds the file but is refused.
    auto staleSocket = [](const fs::path& path) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts out zeroed and one byte less than its size is copied, so the path
        // stays terminated.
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
             // The link's target is a stale socket that could be replaced if it lay at the path
             // itself, so this row shows that the link is not followed.
             staleSocket(path.parent_path() / "other.sock");
             fs::create_symlink(path.parent_path() / "other.sock", path);
         },
         KeyBroker::Outcome::pathTaken, true},
        {"a folder", [](const fs::path& path) { fs::create_directories(path / "inside"); },
         KeyBroker::Outcome::pathTaken, true},
    };
    for (const auto& c : cases) {
        Machine machine;
        // The folder has to exist before planting, since neither bind nor writing a file can be
        // relied on to make it.
        fs::create_directories(machine.socket.parent_path());
        c.plant(machine.socket);
        struct stat before {};
        // lstat looks at the entry itself, so for the link row the inode compared later is the
        // link's and not its target's.
        ASSERT_EQ(::lstat(machine.socket.c_str(), &before), 0);
        KeyBroker broker(machine.options());
        EXPECT_EQ(broker.start(machine.socket), c.outcome) << c.name;
        struct stat after {};
        ASSERT_EQ(::lstat(machine.socket.c_str(), &after), 0) << c.name;
        // The same inode number shows that the entry was not swapped for a new one. The reverse is
        // not checked for the replaced socket, since a file system may give a freed number out
        // again.
        if (c.keepsWhatWasThere) {
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        }
        EXPECT_TRUE(S_ISSOCK(after.st_mode) || c.keepsWhatWasThere) << c.name;
        if (c.outcome == KeyBroker::Outcome::listening) {
            EXPECT_EQ(machine.ask(machine.link, "openai"), "key " + openAIKey) << c.name;
        } else {
            // The whole log is compared, so a failed start must report this one line and nothing
            // else.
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
    // The second broker never owned the socket file, so stopping it must leave the file to the
    // first one.
    second.stop();
    EXPECT_TRUE(fs::exists(fs::symlink_status(machine.socket)));
    auto log = machine.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "another Korvanta already answers on the key socket"), log.end());
}

TEST(KeyBroker, SocketIsPrivateAndGoneAfterStop) {
    Machine machine;
    // None of run, a and b exists yet, so the broker has to make all three, and each is then
    // checked for its mode.
    fs::path socket = machine.root / "run/a/b/keys.sock";
    KeyBroker broker(machine.options());
    ASSERT_EQ(broker.start(socket), KeyBroker::Outcome::listening);
    // A second start on the same object reports that it is already listening and must leave the
    // running socket as it is.
    EXPECT_EQ(broker.start(socket), KeyBroker::Outcome::alreadyListening);
    for (const fs::path& folder : {machine.root / "run", machine.root / "run/a", machine.root / "run/a/b"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        // The mask also covers the setuid, setgid and sticky bits, so one of those on top of 0700
        // would fail as well.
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

// The limit of 103 bytes is the broker's own: sun_path on Linux has room for 108. One length on
// each side of the limit pins it down.
TEST(KeyBroker, TakesSocketPathsOfAtMost103Bytes) {
    Machine machine;
    for (std::size_t length : {103u, 104u}) {
        fs::path folder = machine.root / "p";
        // Fills the path up to the exact length, less one for the slash. With a folder of 30 bytes
        // and a length of 103 the name gets 72 letters. The subtraction is unsigned, so the folder
        // must be shorter than the wanted length.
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
    // The links read like socket:[12345], where the number is the socket's inode. The same text in
    // two processes therefore means the same socket, whatever the descriptor's number is.
    std::set<std::string> sockets;
    for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd")) {
        // A descriptor can be closed between listing the folder and reading its link; such an
        // entry is passed over instead of throwing.
        std::error_code error;
        fs::path target = fs::read_symlink(entry.path(), error);
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        if (!error && target.string().rfind("socket:", 0) == 0) {
            sockets.insert(target.string());
        }
    }
    return sockets;
}

TEST(KeyBroker, ChildrenHoldNeitherTheListeningSocketNorAConnection) {
    Machine machine;
    // Taken before the broker starts, so sockets that the test process already held are subtracted
    // later and do not count as the broker's.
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
    // connect can return before the broker has accepted, so the third socket may appear a little
    // later. With 2000 rounds of 5 ms the wait lasts about 10 seconds or more.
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
    // No file actions are passed, so nothing is closed for the child explicitly and only the
    // close-on-exec flag keeps a descriptor from it.
    ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    std::set<std::string> inherited = socketsOf(std::to_string(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (const auto& socket : brokers) {
        EXPECT_EQ(inherited.count(socket), 0u) << socket;
    }
    ::close(client);
}

// Twelve refused clients and one thread running the tool share two workers, so requests have to
// queue and each must still get its own answer.
TEST(KeyBroker, ServesManyClientsAtOnceWithFewWorkers) {
    Machine machine;
    KeyBroker broker(machine.options(2));
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
    std::vector<std::string> replies(12);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own element and the vector is not resized meanwhile, so no lock is needed; the
        // replies are read after the joins.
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

// Feeds the gathering step directly, without a socket. It appends each piece to the request and
// says whether the request is whole, which happens at a line feed or at 4096 bytes.
TEST(KeyBroker, GathersOneRequestLine) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        // After each piece: whether the request is whole.
        std::vector<bool> whole;
        std::string request;
    };
    // In the last row the sizes add up to 1024, then 3072, then 4096, and only the third piece
    // completes the request. In the middle row the bytes after the line feed stay in the request
    // and are not cut off.
    const Case cases[] = {
        {"in small pieces, whole at the line feed",
         {"{\"pro", "vider\":", "\"openai\"}", "\n"},
         {false, false, false, true},
         "{\"provider\":\"openai\"}\n"},
        {"bytes after the line feed in the same read", {"{}\n{}"}, {true}, "{}\n{}"},
        {"4096 bytes without a line feed", {std::string(1024, 'x'), std::string(2048, 'x'), std::string(1024, 'x')},
         {false, false, true}, std::string(4096, 'x')},
    };
    for (const auto& c : cases) {
        std::string request;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(KeyBroker::gather(request, c.pieces[i]), c.whole[i]) << c.name << ", piece " << i;
        }
        EXPECT_EQ(request, c.request) << c.name;
    }
}

// A client that connects and stays silent, from this process.
int silentClient(const fs::path& socket) {
    // The caller owns the returned descriptor and has to close it. A successful connect means only
    // that the connection is queued, and the broker may accept it later.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST(KeyBroker, AnswersARequestOnceItIsWholeOrItsClientIsDone) {
    // A deadline far past the client's patience: only a request seen as whole gets its answer in time.
    Machine machine;
    KeyBroker::Options options = machine.options();
    // Four times the 30 seconds that poll waits below, so an answer that came only at the deadline
    // would fail the test.
    options.deadline = 120;
    KeyBroker broker(options);
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
    const std::string refusal = "{\"error\":\"Korvanta only hands keys to the korvanta it installed\"}\n";
    struct Case {
        const char* name;
        std::string sent;
        bool closeAfter;
    };
    // The three ways a request can end without the deadline: a line feed, too many bytes (10000
    // against a limit of 4096), and a client that has finished sending.
    const Case cases[] = {
        {"a line", "{\"provider\":\"openai\"}\n", false},
        {"more than 4096 bytes without a line feed", std::string(10000, 'x'), false},
        {"a client that closes its end early", "{\"provider\":", true},
    };
    for (const auto& c : cases) {
        int fd = silentClient(machine.socket);
        // The broker may answer and close before all of the 10000 bytes are taken; MSG_NOSIGNAL
        // turns that into an error from send where a SIGPIPE would end the test program.
        ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
        // Only the sending half is shut, which the broker sees as the end of the request, while
        // the reply can still be read on the other half.
        if (c.closeAfter) {
            ::shutdown(fd, SHUT_WR);
        }
        pollfd readable{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 30000), 1) << c.name;
        char buffer[512];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // A failed recv returns -1, which would become a huge length if converted; it is mapped to
        // an empty text, so the comparison fails cleanly.
        EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), refusal) << c.name;
        ::close(fd);
    }

    // A silent client is answered at its deadline with what it sent: nothing.
    KeyBroker::Options quick = machine.options();
    quick.deadline = 0.2;
    KeyBroker hurried(quick);
    // The first broker is still listening on the Machine's own path, so the second one needs a
    // path of its own.
    const fs::path other = machine.root / "run/quick.sock";
    ASSERT_EQ(hurried.start(other), KeyBroker::Outcome::listening);
    int fd = silentClient(other);
    pollfd readable{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 30000), 1);
    char buffer[512];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // An unknown program gets the same refusal for an empty request as for a whole one, so the
    // answer does not hinge on what was sent.
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), refusal);
    ::close(fd);
}

TEST(KeyBroker, SilentConnectionsDoNotKeepTheToolWaiting) {
    struct Case {
        const char* name;
        std::size_t silent;
        std::size_t connections;
    };
    // The second case holds more silent connections than there are places: the oldest give way.
    const Case cases[] = {{"40 silent connections", 40, 256}, {"more silent connections than places", 100, 16}};
    for (const auto& c : cases) {
        Machine machine;
        KeyBroker::Options options = machine.options(2);
        options.connections = c.connections;
        // Long enough that the silent connections are not cleared away by their deadline while the
        // tool is asking.
        options.deadline = 120;
        KeyBroker broker(options);
        ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
        std::vector<int> silent;
        for (std::size_t i = 0; i < c.silent; ++i) {
            silent.push_back(silentClient(machine.socket));
        }
        EXPECT_EQ(machine.ask(machine.link, "openai"), "key " + openAIKey) << c.name;
        for (int fd : silent) {
            ::close(fd);
        }
    }
}

// A key store whose OpenRouter key comes only once the test lets it: the workers that look it up
// stay busy until then.
class HeldKeys final : public ImageKeyStoring {
public:
    explicit HeldKeys(std::shared_ptr<ImageKeyStoring> inner) : inner_(std::move(inner)) {}
    // A lookup for OpenRouter counts itself, wakes awaitWaiting and then blocks until release;
    // other providers go straight to the inner store. Waiting gives up the mutex, so several
    // workers can be held here at once and release can still take it.
    std::optional<std::string> key(ImageProvider provider) override {
        if (provider == ImageProvider::openrouter) {
            std::unique_lock guard(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(guard, [this] { return released_; });
            return "sk-or-held";
        }
        return inner_->key(provider);
    }
    std::map<ImageProvider, std::string> masks() override { return inner_->masks(); }
    void save(const std::string& key, ImageProvider provider) override { inner_->save(key, provider); }
    void deleteKey(ImageProvider provider) override { inner_->deleteKey(provider); }

    // Returns false if fewer than count lookups have arrived within 60 seconds. The counter is
    // never lowered, so it tells how many lookups have arrived, not how many are still blocked.
    bool awaitWaiting(int count) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return waiting_ >= count; });
    }
    // Opens the store for good: later OpenRouter lookups find released_ set and return at once.
    // Both the held lookups and awaitWaiting sleep on the same condition variable, so all of them
    // are woken and each checks its own condition.
    void release() {
        std::lock_guard guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::shared_ptr<ImageKeyStoring> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

// The resolved executable of a process, or empty.
std::string executableOf(pid_t pid) {
    // Resolving the exe link fails when the process is gone or may not be inspected; the empty
    // result then matches no tool path, and waitFor simply tries again.
    char resolved[PATH_MAX];
    std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    return ::realpath(exe.c_str(), resolved) ? std::string(resolved) : std::string();
}

TEST(KeyBroker, AProgramThatExecsTheToolAfterConnectingGetsNoKey) {
    struct Case {
        const char* mode;
        // Every place is taken while the thief connects: its connection is accepted (and its
        // peer first looked at) only after the exec; else it is accepted at once and judged late.
        bool acceptLate;
    };
    // Each mode is run with both timings, so the peer's identity is tested when it is first looked
    // at before the exec and when it is first looked at after it.
    const Case cases[] = {{"fork", false}, {"inflight", false}, {"cloexec", false},
                          {"fork", true},  {"inflight", true},  {"cloexec", true}};
    for (const auto& c : cases) {
        const std::string name = std::string(c.mode) + (c.acceptLate ? ", accepted after the exec" : ", judged late");
        Machine machine;
        auto held = std::make_shared<HeldKeys>(machine.keys);
        KeyBroker::Options options = machine.options(2);
        options.keys = held;
        // Two held tools leave one of the three places free for the thief. A third tool takes that
        // place too, although no worker is free for it, and the thief's connection has to wait in
        // the listening socket's queue.
        options.connections = 3;
        options.deadline = 120;
        KeyBroker broker(options);
        ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);

        // The installed tool keeps both workers busy, and a third whole request fills the places.
        std::vector<std::string> busy(c.acceptLate ? 3 : 2);
        std::vector<std::thread> tools;
        for (auto& printed : busy) {
            // Each thread writes through a reference into busy, so the vector must keep its size
            // until the threads are joined.
            tools.emplace_back([&] { printed = machine.ask(machine.link, "openrouter"); });
        }
        // Both workers must be stuck in a lookup before the thief starts; otherwise a free one
        // could judge it before its exec, and the case would test nothing.
        ASSERT_TRUE(held->awaitWaiting(2)) << name;
        // With three, every place holds a whole request: no connection is accepted now.
        ASSERT_TRUE(waitFor([&] { return broker.answering() == busy.size(); })) << name;

        const fs::path out = machine.root / "thief.out";
        SpawnedProcess thief = Subprocess::spawn(test::helperPath("key_thief"),
                                                 {c.mode, machine.link.string(), out.string()}, machine.environment());
        // The thief's connecting process now runs the installed tool.
        const std::string toolFile = fs::canonical(machine.installed).string();
        // The release has to wait for this moment: from here on the thief's process looks like the
        // installed tool by its executable, which is exactly what must not earn it a key. Both
        // sides are fully resolved paths, so the link in .local/bin does not disturb the
        // comparison.
        ASSERT_TRUE(waitFor([&] { return executableOf(thief.pid()) == toolFile; }, 30000)) << name;
        held->release();
        ASSERT_TRUE(waitFor([&] { return fs::exists(out); }, 60000)) << name;
        EXPECT_EQ(test::readFile(out), "reply {\"error\":\"Korvanta only hands keys to the korvanta it installed\"}")
            << name;
        // The whole process group is killed, so processes the thief may have started in it do not
        // live on into the next case.
        thief.signalGroup(SIGKILL);
        thief.wait();
        for (auto& tool : tools) {
            tool.join();
        }
        // The tools that were held got their key after the release, so the thief's refusal does
        // not come from a broker that refuses everybody.
        for (const auto& printed : busy) {
            EXPECT_EQ(printed, "key sk-or-held") << name;
        }
        // The tool itself still gets its key.
        EXPECT_EQ(machine.ask(machine.link, "openai"), "key " + openAIKey) << name;
        for (const auto& line : machine.log()) {
            EXPECT_EQ(line.find(openAIKey), std::string::npos);
        }
    }
}

TEST(KeyBroker, ListensOnlyInAFolderOfItsOwn) {
    Machine machine;
    // A link to a folder of this account is still not the folder itself.
    fs::create_directories(machine.root / "real");
    fs::create_symlink(machine.root / "real", machine.root / "linked");
    {
        // The inner scope ends this broker before the second half of the test, which may be
        // skipped.
        KeyBroker broker(machine.options());
        EXPECT_EQ(broker.start(machine.root / "linked/keys.sock"), KeyBroker::Outcome::folderNotOurs);
        // Looks in the real folder, because a socket bound through the link would appear there.
        EXPECT_FALSE(fs::exists(machine.root / "real/keys.sock"));
        EXPECT_EQ(machine.log().back(), "the key socket's folder is not this account's own");
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder of another account needs root to make";
    }
    fs::create_directories(machine.root / "theirs");
    // Only root may give a folder away, hence the skip above. The new owner merely has to differ
    // from the account running the test, which is root here.
    ASSERT_EQ(::chown((machine.root / "theirs").c_str(), 65534, 65534), 0);
    KeyBroker broker(machine.options());
    EXPECT_EQ(broker.start(machine.root / "theirs/keys.sock"), KeyBroker::Outcome::folderNotOurs);
    EXPECT_FALSE(fs::exists(machine.root / "theirs/keys.sock"));
}

TEST(KeyBroker, BindsTheCustomEndpointsKeyToItsBaseURL) {
    Machine machine;
    machine.keys->save("sk-custom-0123456789", ImageProvider::custom);
    KeyBroker::Options options = machine.options();
    // Read on the broker's threads: a reply over the socket is no ordering the race detector sees.
    std::mutex keptMutex;
    // Declared ahead of the broker and captured by reference, so the text and its mutex outlive
    // the threads that read them.
    std::optional<std::string> kept = "https://images.example/v1";
    options.customBaseURL = [&] {
        std::lock_guard<std::mutex> guard(keptMutex);
        return kept;
    };
    KeyBroker broker(options);
    ASSERT_EQ(broker.start(machine.socket), KeyBroker::Outcome::listening);
    // The base URL goes to the tool as its second argument, and it has to match the kept one for
    // the key to be handed out.
    EXPECT_EQ(machine.ask(machine.link, "custom", {}, "https://images.example/v1"), "key sk-custom-0123456789");
    EXPECT_EQ(machine.ask(machine.link, "custom", {}, "https://evil.example/v1"),
              "refused Korvanta keeps its Custom endpoint key for https://images.example/v1, not for "
              "https://evil.example/v1");
    {
        std::lock_guard<std::mutex> guard(keptMutex);
        // Changed while the broker is running and without a restart, so the next answer shows that
        // the base URL is read anew and not remembered from the start. With none kept, even the
        // address that worked before is refused.
        kept.reset();
    }
    EXPECT_EQ(machine.ask(machine.link, "custom", {}, "https://images.example/v1"),
              "refused Korvanta's image.json names no baseURL for its Custom endpoint key");
}

} // namespace
} // namespace korvanta::agent
