// The installed korvanta and the application's key broker as an ordinary account runs them (an
// account made for the test): the broker (the key_broker helper) keeps the custom endpoint's key
// for an HTTPS server on this computer, whose certificate authority the computer trusts (bound
// over the system's bundle in a mount namespace the test makes for the broker and the tools).
// Another program of the same account tries what the account may: running the tool in namespaces
// of its own with a library or an authority of its choosing, pointing its loader variables at its
// own folder, reading the waiting tool's memory, and asking for the TLS secrets of its request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LoopbackServer.hpp"
#include "MountNamespace.hpp"
#include "OtherAccount.hpp"
#include "ScriptedImageGenerator.hpp"
#include "TLSFront.hpp"
#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "core/Generator/Base64.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::ToolRun;

const std::string customKey = "sk-custom-account-0123456789abcdef";
const std::string refusal = "Korvanta only hands keys to the korvanta it installed";
const fs::path systemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Polls until the condition holds, for at most a minute.
bool waitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An image service that draws, and keeps an answer back while the test holds it.
class HeldService {
public:
    HeldService()
        : server_([this](const LoopbackServer::Request& request) { return answer(request); }) {}
    // An answer still kept back goes before the server waits for it.
    ~HeldService() { release(); }
    HeldService(const HeldService&) = delete;
    HeldService& operator=(const HeldService&) = delete;

    int port() const { return server_.port(); }
    std::vector<LoopbackServer::Request> requests() const { return server_.requests(); }

    // Answers wait from now until `release`.
    void hold() {
        std::lock_guard guard(mutex_);
        held_ = true;
    }
    // Whether an answer is being kept back, within a minute.
    bool awaitHeld() {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [this] { return waiting_ > 0; });
    }
    void release() {
        std::lock_guard guard(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    LoopbackServer::Response answer(const LoopbackServer::Request& request) {
        if (request.path.find("models") != std::string::npos) {
            return LoopbackServer::Response{404, {}, ""};
        }
        {
            std::unique_lock guard(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait_for(guard, std::chrono::seconds(90), [this] { return !held_; });
            --waiting_;
        }
        return LoopbackServer::Response{
            200, {}, "{\"data\":[{\"b64_json\":\"" + Base64::encode(test::tileRender(false)) + "\"}]}"};
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
    LoopbackServer server_;
};

class ToolKeyHandOver : public ::testing::Test {
protected:
    void SetUp() override {
        if (!account.made()) {
            GTEST_SKIP() << account.why();
        }
        for (const fs::path& used : {dir.path(), ToolRun::tool(), test::helperPath("key_broker")}) {
            for (fs::path above = used.parent_path(); above.has_relative_path(); above = above.parent_path()) {
                struct stat info {};
                if (above != dir.path() && (::stat(above.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)) {
                    GTEST_SKIP() << "another account cannot pass through " << above;
                }
            }
        }
        ::chmod(dir.path().c_str(), 0711);
        for (const char* folder : {"home/project", "home/config", "home/state", "home/evil-config", "shared"}) {
            fs::create_directories(dir / folder);
        }
        // What the account reads but does not own: a stand-in for the system's libcurl and the
        // certificate authorities.
        fs::copy_file("/usr/lib/x86_64-linux-gnu/libcurl.so.4", dir / "shared/libcurl.so.4");
        fs::copy_file(trusted.authorityFile(), dir / "shared/trusted.pem");
        fs::copy_file(evil.authorityFile(), dir / "shared/evil.pem");
        ::chmod((dir / "shared").c_str(), 0755);
        for (const auto& entry : fs::directory_iterator(dir / "shared")) {
            ::chmod(entry.path().c_str(), 0644);
        }
        settings(home() / "config", trusted.url("/v1"));
        settings(home() / "evil-config", evil.url("/v1"));
        for (const auto& entry : fs::recursive_directory_iterator(home())) {
            ASSERT_EQ(::lchown(entry.path().c_str(), account.uid(), account.gid()), 0);
        }
        ASSERT_EQ(::chown(home().c_str(), account.uid(), account.gid()), 0);
        ::chmod(home().c_str(), 0700);

        // The tool installs itself the way the application installs it.
        const ToolRun installing = asAccount({ToolRun::tool().string(), "self-install"}, toolEnvironment(), home());
        ASSERT_EQ(installing.status, 0) << installing.err;
        ASSERT_TRUE(fs::exists(installed())) << installing.out;
        const ToolRun initialised = asAccount({installed().string(), "init"}, toolEnvironment(), project());
        ASSERT_EQ(initialised.status, 0) << initialised.err;
    }

    void TearDown() override {
        if (broker) {
            broker->signalGroup(SIGKILL);
            broker->wait();
        }
    }

    static void settings(const fs::path& folder, const std::string& baseURL) {
        ImageSettings made;
        made.provider = ImageProvider::custom;
        made.baseURL = baseURL;
        made.setModel("img-1", ImageProvider::custom);
        made.save({{"KORVANTA_CONFIG_DIR", folder.string()}});
    }

    fs::path home() const { return dir / "home"; }
    fs::path project() const { return home() / "project"; }
    fs::path installed() const { return home() / ".local/bin/korvanta"; }
    fs::path socket() const { return home() / "run/keys.sock"; }

    Environment toolEnvironment(const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        Environment environment = ToolRun::environment(home());
        environment["KORVANTA_KEY_SOCKET"] = socket().string();
        environment["KORVANTA_CONFIG_DIR"] = (home() / "config").string();
        environment["KORVANTA_STATE_DIR"] = (home() / "state").string();
        for (const auto& [name, value] : extra) {
            environment[name] = value;
        }
        return environment;
    }

    std::vector<std::string> becomeTheAccount() const {
        return {"--reuid", std::to_string(account.uid()), "--regid", std::to_string(account.gid()), "--clear-groups",
                "--"};
    }

    // A command run to its end as the account.
    ToolRun asAccount(const std::vector<std::string>& command, const Environment& environment,
                      const fs::path& folder) const {
        std::vector<std::string> words = becomeTheAccount();
        words.insert(words.end(), command.begin(), command.end());
        return ToolRun::run(words, folder, environment, {}, "/usr/bin/setpriv");
    }

    // A command started as the account (setpriv becomes it: the process keeps its id).
    SpawnedProcess spawnAsAccount(const std::vector<std::string>& command, const Environment& environment,
                                  const fs::path& folder) const {
        std::vector<std::string> words = becomeTheAccount();
        words.insert(words.end(), command.begin(), command.end());
        Subprocess::SpawnOptions options;
        options.workingDirectory = folder;
        return Subprocess::spawn("/usr/bin/setpriv", words, environment, options);
    }

    static std::vector<std::string> generate(const std::string& slug) {
        return {"generate", "--set", "set-001", "--slug", slug, "--background", "opaque", "--prompt", "a sun"};
    }

    // Runs `body` on a thread of its own in a mount namespace in which this computer trusts the
    // test's authority: the broker and the tools it starts are there too. Skips when the system
    // makes no such namespace.
    void onThisComputer(const std::function<void()>& body) {
        std::string refused;
        std::thread isolated([&] {
            refused = test::privateMountsForThisThread();
            if (refused.empty() && !test::bindMount(dir / "shared/trusted.pem", systemBundle)) {
                refused = "the test's authority cannot be bound over " + systemBundle.string() + ": " +
                          std::strerror(errno);
            }
            if (refused.empty()) {
                body();
            }
        });
        isolated.join();
        if (!refused.empty()) {
            GTEST_SKIP() << refused;
        }
    }

    // The broker as the account, keeping the custom endpoint's key for the trusted server, for
    // the shipped tool installed at `command`.
    void startBroker(const fs::path& shipped = ToolRun::tool(), const fs::path& command = {}) {
        broker.emplace(spawnAsAccount(
            {test::helperPath("key_broker").string(), socket().string(), shipped.string(),
             (command.empty() ? installed() : command).string(), (home() / "keys/dev-image-keys.json").string(),
             "--base-url", trusted.url("/v1"), "custom=" + customKey},
            toolEnvironment(), home()));
        std::string said;
        char byte = 0;
        while (::read(broker->stdoutFD(), &byte, 1) == 1 && byte != '\n') {
            said += byte;
        }
        ASSERT_EQ(said, "listening");
    }

    // The Authorization headers the trusted server received.
    std::vector<std::string> authorizations(const HeldService& service) const {
        std::vector<std::string> found;
        for (const auto& request : service.requests()) {
            if (auto header = request.headers.find("authorization"); header != request.headers.end()) {
                found.push_back(header->second);
            }
        }
        return found;
    }

    test::OtherAccount account;
    test::TempDir dir;
    HeldService service;
    HeldService evilService;
    test::TLSFront trusted{service.port()};
    test::TLSFront evil{evilService.port()};
    std::optional<SpawnedProcess> broker;
};

// The tool in namespaces of its own, where /proc shows the system's paths for what the account
// bound over them, gets no key, and so does a tool whose loader variables name a folder relative
// to its own; each is told why. Inside such a namespace the bound authority is what the tool
// trusts: a key of the caller's own does reach the stand-in server. The clean installed tool
// still draws with the application's key.
TEST_F(ToolKeyHandOver, AToolInNamespacesOfItsOwnOrWithLoaderPathsOfItsOwnGetsNoKey) {
    onThisComputer([&] {
        startBroker();
        const std::string bindThenRun = "mount --bind \"$1\" \"$2\" || exit 97; shift 2; exec \"$@\"";
        const std::string curl = fs::canonical("/usr/lib/x86_64-linux-gnu/libcurl.so.4").string();
        const std::string apart = " namespace than the Korvanta app (run korvanta outside unshare, containers and sandboxes)";
        struct Case {
            const char* name;
            std::vector<std::string> wrapper;
            std::vector<std::pair<std::string, std::string>> environment;
            std::string why;
        };
        const Case cases[] = {
            {"a library bound over the system's libcurl",
             {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c", bindThenRun, "sh", (dir / "shared/libcurl.so.4").string(),
              curl},
             {},
             "it runs in another user and mount" + apart},
            {"an authority of its own bound over the system's bundle",
             {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c", bindThenRun, "sh", (dir / "shared/evil.pem").string(),
              systemBundle.string()},
             {},
             "it runs in another user and mount" + apart},
            {"a network of its own", {"/usr/bin/unshare", "-Urn"}, {}, "it runs in another user and network" + apart},
            {"a converter folder relative to its own",
             {},
             {{"GCONV_PATH", "../../../../../../../../../../usr/lib/x86_64-linux-gnu/gconv"}},
             "its GCONV_PATH names ../../../../../../../../../../usr/lib/x86_64-linux-gnu/gconv, a relative path "
             "(unset GCONV_PATH where korvanta runs)"},
            {"TLS modules through its own working folder",
             {},
             {{"OPENSSL_MODULES", "/proc/self/cwd/../../../../../../../../../../usr/lib/x86_64-linux-gnu"}},
             "its OPENSSL_MODULES names /proc/self/cwd/../../../../../../../../../../usr/lib/x86_64-linux-gnu, which "
             "leads through /proc (unset OPENSSL_MODULES where korvanta runs)"},
        };
        int slug = 0;
        for (const auto& c : cases) {
            std::vector<std::string> command = c.wrapper;
            command.push_back(installed().string());
            for (const auto& word : generate("refused-" + std::to_string(++slug))) {
                command.push_back(word);
            }
            const ToolRun run = asAccount(command, toolEnvironment(c.environment), project());
            if (run.status == 97 || run.err.find("unshare failed") != std::string::npos) {
                GTEST_SKIP() << "the account cannot bind over the system's files in namespaces of its own here: "
                             << run.err;
            }
            EXPECT_NE(run.status, 0) << c.name;
            EXPECT_NE(run.err.find(refusal + ": " + c.why), std::string::npos) << c.name << ": " << run.err;
            EXPECT_EQ(run.err.find(customKey), std::string::npos) << c.name;
            EXPECT_EQ(run.out.find(customKey), std::string::npos) << c.name;
        }
        EXPECT_TRUE(service.requests().empty()) << "a refused tool sent a request";
        EXPECT_TRUE(evilService.requests().empty()) << "a refused tool sent a request";

        // In such a namespace the bound authority is trusted: nothing but the broker's refusal
        // keeps the application's key from the stand-in server.
        std::vector<std::string> command = {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c", bindThenRun, "sh",
                                            (dir / "shared/evil.pem").string(), systemBundle.string(),
                                            installed().string()};
        for (const auto& word : generate("own-key")) {
            command.push_back(word);
        }
        const ToolRun own = asAccount(
            command,
            toolEnvironment({{"KORVANTA_CONFIG_DIR", (home() / "evil-config").string()},
                             {"KORVANTA_CUSTOM_API_KEY", "sk-callers-own"}}),
            project());
        EXPECT_EQ(own.status, 0) << own.err;
        EXPECT_EQ(authorizations(evilService), std::vector<std::string>{"Bearer sk-callers-own"});

        const ToolRun clean = asAccount([&] {
            std::vector<std::string> words{installed().string()};
            for (const auto& word : generate("clean")) {
                words.push_back(word);
            }
            return words;
        }(), toolEnvironment(), project());
        EXPECT_EQ(clean.status, 0) << clean.err;
        EXPECT_EQ(authorizations(service), std::vector<std::string>{"Bearer " + customKey});
    });
}

// Another program of the account reads what it may of a process it did not start: the memory of
// a plain program of the account (the reader finds a secret there), and nothing of the tool that
// holds the application's key while its request waits for the answer.
TEST_F(ToolKeyHandOver, NoProgramOfTheAccountCanReadTheKeyOutOfTheWaitingTool) {
    onThisComputer([&] {
        startBroker();
        const fs::path reader = test::helperPath("memory_reader");

        SpawnedProcess plain = spawnAsAccount({test::helperPath("key_client").string(), "hold", "120"},
                                              toolEnvironment({{"HELD_SECRET", customKey}}), home());
        const std::string client = fs::canonical(test::helperPath("key_client")).string();
        ASSERT_TRUE(waitFor([&] {
            std::error_code error;
            return fs::read_symlink("/proc/" + std::to_string(plain.pid()) + "/exe", error).string() == client;
        }));
        const ToolRun readable = asAccount({reader.string(), std::to_string(plain.pid()), customKey}, {}, home());
        EXPECT_EQ(readable.out, "mem: opened\nmaps: read\nsecret: found\nptrace: attached\nvm: allowed\n")
            << readable.err;
        plain.signalGroup(SIGKILL);
        plain.wait();

        service.hold();
        std::vector<std::string> command{installed().string()};
        for (const auto& word : generate("waiting")) {
            command.push_back(word);
        }
        SpawnedProcess tool = spawnAsAccount(command, toolEnvironment(), project());
        ASSERT_TRUE(service.awaitHeld()) << "the tool's request never came";
        ASSERT_EQ(authorizations(service), std::vector<std::string>{"Bearer " + customKey})
            << "the waiting tool holds the application's key";
        const ToolRun sealed = asAccount({reader.string(), std::to_string(tool.pid()), customKey}, {}, home());
        EXPECT_EQ(sealed.out,
                  "mem: Permission denied\nmaps: Permission denied\nptrace: Operation not permitted\nvm: denied\n")
            << sealed.err;
        service.release();
        EXPECT_EQ(tool.wait(), 0);
    });
}

// A tool that says it made itself unreadable but did not gets no key; the installed stand-in that
// does gets it, and is non-dumpable once it has it. Sealed, it can no longer be looked at: a tool
// that needs the key twice in one run keeps it from the first time.
TEST_F(ToolKeyHandOver, AToolThatStaysReadableGetsNoKey) {
    const fs::path installedClient = home() / ".local/share/key_client/key_client";
    {
        const ToolRun copied = asAccount({"/bin/sh", "-c", "mkdir -p \"$(dirname \"$1\")\" && cp \"$0\" \"$1\"",
                                          test::helperPath("key_client").string(), installedClient.string()},
                                         {}, home());
        ASSERT_EQ(copied.status, 0) << copied.err;
    }
    onThisComputer([&] {
        startBroker(test::helperPath("key_client"), installedClient);
        const Environment environment = toolEnvironment();
        const ToolRun unsealed = asAccount({installedClient.string(), "unsealed", "custom", trusted.url("/v1")}, environment, home());
        EXPECT_EQ(unsealed.out,
                  "{\"error\":\"" + refusal + ": other programs of this account can still read its memory\"}\n")
            << unsealed.err;
        const ToolRun sealed =
            asAccount({installedClient.string(), "report", "custom", trusted.url("/v1")}, environment, home());
        EXPECT_EQ(sealed.out, "key " + customKey + "\ndumpable 0\n") << sealed.err;
        const ToolRun twice =
            asAccount({installedClient.string(), "twice", "custom", trusted.url("/v1")}, environment, home());
        EXPECT_EQ(twice.out, "key " + customKey + "\nkey " + customKey + "\n") << twice.err;
    });
}

// The caller names a key log file for the tool's TLS secrets: this computer's libcurl writes
// them there for a program that lets it, and the tool, whose request carries the application's
// key, writes none.
TEST_F(ToolKeyHandOver, AKeyLogFileGetsNoSecretOfTheToolsRequest) {
    onThisComputer([&] {
        startBroker();
        const fs::path control = home() / "control.keys";
        const ToolRun plain = asAccount({test::helperPath("late_thread_request").string(), trusted.url("/v1/models")},
                                        toolEnvironment({{"SSLKEYLOGFILE", control.string()},
                                                         {"ASAN_OPTIONS", "detect_leaks=0"}}),
                                        home());
        ASSERT_EQ(plain.out, "404\n") << plain.err;
        const std::string logged = fs::exists(control) ? test::readFile(control) : "";
        bool secretLogged = false;
        for (const std::string& secret : trusted.secretValues()) {
            secretLogged = secretLogged || logged.find(secret) != std::string::npos;
        }
        if (!secretLogged) {
            GTEST_SKIP() << "this computer's libcurl writes no TLS secrets to SSLKEYLOGFILE";
        }

        const std::size_t before = trusted.secrets().size();
        const fs::path keys = home() / "tool.keys";
        std::vector<std::string> command{installed().string()};
        for (const auto& word : generate("logged")) {
            command.push_back(word);
        }
        const ToolRun drawn = asAccount(command, toolEnvironment({{"SSLKEYLOGFILE", keys.string()}}), project());
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_EQ(authorizations(service), std::vector<std::string>{"Bearer " + customKey});
        ASSERT_GT(trusted.secrets().size(), before) << "the tool's request went over TLS";
        const std::string written = fs::exists(keys) ? test::readFile(keys) : "";
        EXPECT_EQ(written, "");
        for (const std::string& secret : trusted.secretValues()) {
            EXPECT_EQ(written.find(secret), std::string::npos);
        }
    });
}

} // namespace
} // namespace korvanta
