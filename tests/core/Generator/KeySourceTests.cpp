/*
 * Runs the key lookup against real Unix sockets and checks what the client sends, what it makes of
 * the answers and how long it waits. Most tests start a ScriptedBroker at the fixture's socket
 * path, call lookup, askApp, key or exchange with an environment built for the test, then compare
 * the result and the request line the broker collected. The broker serves one connection on its
 * own thread, so a test asks once for each broker and calls received() only after the client has
 * connected. Other tests use no broker and check the socket path rules, the wire records, the seal
 * line and the wording of waits.
 */
#include "core/Generator/KeySource.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Generator/ImageSettings.hpp"
#include "TestSupport.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// A key broker stand-in on a real Unix socket: serves one connection by a script.
class ScriptedBroker {
public:
    // sealFirst: asks the client to seal itself and waits for its line before the reply.
    enum class Act { reply, silent, closeAtOnce, sealFirst };

    // Binds and listens before the thread starts, so a client can connect as soon as the
    // constructor returns, even if the thread has not reached accept yet. The path must be free:
    // bind fails on an existing file.
    ScriptedBroker(const fs::path& path, Act act, std::string reply = {}) : path_(path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The address was zeroed above, so the
        // path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(listener_, 4), 0);
        thread_ = std::thread([this, act, reply = std::move(reply)] { serve(act, reply); });
    }
    // Ends a broker that nobody connected to as well: a thread waiting in waitReadable sees stop_
    // after at most one 50 ms poll. The socket file is removed last, so the next broker can bind
    // the same path.
    ~ScriptedBroker() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }

    // The request line the client sent.
    std::string received() {
        // Waits for the script to end by itself, without setting stop_. The join also makes
        // received_ readable here without a lock, because its only writer is gone.
        thread_.join();
        // An idle thread takes the joined one's place, so that the destructor, or a second call,
        // still has something to join. Joining a thread that is no longer joinable throws.
        thread_ = std::thread([] {});
        return received_;
    }

private:
    // Waits for input in 50 ms slices so that stop_ is noticed between them. A peer that hangs up
    // counts as readable too, and the recv that follows then returns 0. Returns false only when
    // the broker is being destroyed.
    bool waitReadable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                return true;
            }
        }
        return false;
    }

    // The script, run once on thread_: accept one connection, read the request line, maybe
    // exchange the seal line, then reply or stay silent until the client leaves.
    void serve(Act act, const std::string& reply) {
        if (!waitReadable(listener_)) {
            return;
        }
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        // Closes without reading, so received_ stays empty for this act.
        if (act == Act::closeAtOnce) {
            ::close(connection);
            return;
        }
        char buffer[512];
        auto readLine = [&] {
            // The goal is one newline more than received_ holds at the call, because the text of
            // all lines is kept together. The first call waits for newline 1; after that line, the
            // second waits for newline 2.
            const std::size_t lines = std::count(received_.begin(), received_.end(), '\n') + 1;
            while (static_cast<std::size_t>(std::count(received_.begin(), received_.end(), '\n')) < lines &&
                   waitReadable(connection)) {
                ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
                // A closed or failed connection ends the line early. The text so far is kept, so a
                // test sees a missing line as a mismatch and not as a hang.
                if (count <= 0) {
                    break;
                }
                received_.append(buffer, static_cast<std::size_t>(count));
            }
        };
        readLine();
        if (act == Act::sealFirst) {
            // Sent only after the request line has been read, and the reply goes out only after
            // the client's next line. The order in received_ therefore shows that the client
            // answered before it had the key.
            const std::string seal = std::string(KeySource::sealLine) + "\n";
            ::send(connection, seal.data(), seal.size(), MSG_NOSIGNAL);
            readLine();
        }
        // A client may close before it has taken the whole reply, as with the oversized one in
        // ExchangeLimits. MSG_NOSIGNAL turns that into a failed send instead of a SIGPIPE that
        // ends the test program.
        if (act == Act::reply || act == Act::sealFirst) {
            ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        } else {
            // Silent until the client gives up and closes.
            while (waitReadable(connection)) {
                if (::recv(connection, buffer, sizeof buffer, 0) <= 0) {
                    break;
                }
            }
        }
        ::close(connection);
    }

    fs::path path_;
    int listener_ = -1;
    // Atomic because the destroying thread sets it while the serving thread polls it.
    std::atomic<bool> stop_{false};
    // Written only by the serving thread. Others read it after a join, which is why it needs no
    // lock.
    std::string received_;
    // Started in the constructor body, when all the members that serve() uses have been
    // initialised.
    std::thread thread_;
};

// Gives each test its own folder and socket path. No socket exists there until a test starts a
// broker, so a test without one sees the case where the application is not running.
class KeySourceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Built from dir and used by environment, so the three members must stay in this order.
    fs::path socket = dir / "keys.sock";
    // Settings the lookup reads (image.json) lie in the test's own folder, never the account's.
    Environment environment{{"KORVANTA_KEY_SOCKET", socket.string()},
                            {"HOME", (dir / "home").string()},
                            {"XDG_CONFIG_HOME", (dir / "config").string()}};
};

// Covers how one reply turns into a found key or a message for the user. A reply that does not
// decode counts as no application at all, while an object without a usable key counts as a refusal
// by the application.
TEST_F(KeySourceTest, ScriptedAnswers) {
    using Act = ScriptedBroker::Act;
    // Expected for the three replies that don't decode: plain text, an array and a key that is a
    // number.
    const std::string noApp = "No OpenAI key reaches korvanta. Add one in Korvanta's settings, with the app open, "
                              "or set KORVANTA_OPENAI_API_KEY in a terminal.";
    struct Case {
        const char* name;
        Act act;
        std::string reply;
        KeySource::Lookup expected;
    };
    // A refusal puts the broker's error text in front of the advice, so the error "x" gives "x.
    // Add one..." and an empty error leaves just ". Add one...". With no error field a default
    // sentence is used. The close without a byte names 30 seconds although it happens at once: the
    // number comes from the patience passed to lookup, not from the time that went by.
    for (const auto& c : std::vector<Case>{
             {"a key", Act::reply, "{\"key\":\"sk-app-1\"}\n", KeySource::Found{"sk-app-1", KeySource::Origin::app}},
             {"a key with surrounding space is used as received", Act::reply, R"({"key":" sk-2 ","error":"x"})",
              KeySource::Found{" sk-2 ", KeySource::Origin::app}},
             {"a refusal", Act::reply, "{\"error\":\"x\"}\n",
              KeySource::Missing{"x. Add one in Korvanta's settings, or set KORVANTA_OPENAI_API_KEY in a terminal."}},
             {"an empty key is a refusal", Act::reply, R"({"key":"","error":""})",
              KeySource::Missing{". Add one in Korvanta's settings, or set KORVANTA_OPENAI_API_KEY in a terminal."}},
             {"an empty object", Act::reply, "{}\n",
              KeySource::Missing{"the app has no key for OpenAI. Add one in Korvanta's settings, or set "
                                 "KORVANTA_OPENAI_API_KEY in a terminal."}},
             {"not JSON", Act::reply, "hello\n", KeySource::Missing{noApp}},
             {"not an object", Act::reply, "[\"sk\"]\n", KeySource::Missing{noApp}},
             {"a key of the wrong type", Act::reply, "{\"key\":42}\n", KeySource::Missing{noApp}},
             {"a close without a byte", Act::closeAtOnce, "",
              KeySource::Missing{"Korvanta didn't hand over the OpenAI key within 30 seconds. If it shows a dialog, "
                                 "answer it, then try again, or set KORVANTA_OPENAI_API_KEY in a terminal."}},
         }) {
        // Lives for one round of the loop. Its destructor removes the socket file, without which
        // the next round's bind would fail.
        ScriptedBroker broker(socket, c.act, c.reply);
        int waits = 0;
        // Every exchange here ends when the broker closes: the patience and the slow-answer
        // threshold are far beyond what a loaded machine takes to get there.
        auto result = KeySource::lookup(ImageProvider::openai, environment, 30, 20, [&] { ++waits; });
        EXPECT_EQ(result, c.expected) << c.name;
        // The callback belongs to slow answers, so it must not run when the exchange ends before
        // the 20 second threshold.
        EXPECT_EQ(waits, 0) << c.name;
        // Only a broker that replies has read the request. The one that closes at once has nothing
        // to compare.
        if (c.act == Act::reply) {
            EXPECT_EQ(broker.received(), "{\"provider\":\"openai\"}\n") << c.name;
        }
    }
}

// The tool makes itself unreadable to the other programs of its account when the application
// asks, before the key comes, and says so; asked nothing, it stays as it was.
TEST_F(KeySourceTest, TheToolSealsItselfWhenAskedBeforeTheKeyComes) {
    using Act = ScriptedBroker::Act;
    struct Case {
        const char* name;
        Act act;
        std::string received;
        std::string printed;
    };
    // With sealFirst the client's confirmation must be the second line the broker gets, and the
    // child must then report dumpable 0. With a plain reply there is just the request, and the
    // flag is still 1.
    const Case cases[] = {
        {"asked to seal", Act::sealFirst, "{\"provider\":\"openai\"}\n{\"sealed\":true}\n", "key sk-app-1\ndumpable 0\n"},
        {"not asked", Act::reply, "{\"provider\":\"openai\"}\n", "key sk-app-1\ndumpable 1\n"},
    };
    for (const auto& c : cases) {
        ScriptedBroker broker(socket, c.act, "{\"key\":\"sk-app-1\"}\n");
        Environment client = environment;
        // Matters when the helper is built with AddressSanitizer: its leak check at exit relies on
        // ptrace, which the kernel denies an unprivileged tracer on a process that is not
        // dumpable.
        client["ASAN_OPTIONS"] = "detect_leaks=0";
        // The dumpable flag belongs to a whole process, so the lookup runs in a child. Sealing the
        // test program itself would carry over into the tests after this one.
        auto output = Subprocess::run(test::helperPath("key_client"), {"report", "openai"}, client, 60);
        EXPECT_EQ(output.stdout_, c.printed) << c.name << ": " << output.stderr_;
        EXPECT_EQ(broker.received(), c.received) << c.name;
    }
}

// The line must be an object whose one member is seal with the boolean true. Spaces and a trailing
// carriage return are fine, but the number 1, a second member or cut-off JSON make it an ordinary
// line.
TEST(KeySource, KnowsTheLineThatAsksToSeal) {
    struct Case {
        std::string line;
        bool asks;
    };
    const Case cases[] = {
        {std::string(KeySource::sealLine), true},
        {" { \"seal\" : true } \r", true},
        {"{\"seal\":false}", false},
        {"{\"seal\":1}", false},
        {"{\"seal\":true,\"key\":\"sk\"}", false},
        {"{\"key\":\"sk\"}", false},
        {"[\"seal\"]", false},
        {"{\"seal\":true", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeySource::asksToSeal(c.line), c.asks) << c.line;
    }
}

// With a patience of 1.0 s and a slow-answer threshold of 0.2 s, the callback runs once at about
// 0.2 s and the call gives up at about 1 s. It must not run again during the remaining 0.8 s.
TEST_F(KeySourceTest, SilencePastThePatienceWaitsOnceThenGivesUp) {
    ScriptedBroker broker(socket, ScriptedBroker::Act::silent);
    int waits = 0;
    auto answer = KeySource::askApp(ImageProvider::openrouter, environment, 1.0, 0.2, [&] { ++waits; });
    // An empty optional would mean that no application was reached. Here one accepted the
    // connection and stayed quiet, which is a value of its own, noAnswer().
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, KeySource::AppAnswer::noAnswer());
    EXPECT_EQ(waits, 1);
    // Can return because the client closed its end when it gave up, which ends the broker's silent
    // loop.
    EXPECT_EQ(broker.received(), "{\"provider\":\"openrouter\"}\n");
}

TEST_F(KeySourceTest, SilenceFallsBackToTheEnvironmentThenNamesTheWait) {
    {
        // The inner block ends this broker before the next one binds the same path.
        ScriptedBroker broker(socket, ScriptedBroker::Act::silent);
        Environment withKey = environment;
        // The tab and the newline are trimmed off, so the key found is "sk-env".
        withKey["KORVANTA_CUSTOM_API_KEY"] = "\tsk-env\n";
        EXPECT_EQ(KeySource::lookup(ImageProvider::custom, withKey, 0.3, 0.1),
                  (KeySource::Lookup{KeySource::Found{"sk-env", KeySource::Origin::environment}}));
    }
    ScriptedBroker broker(socket, ScriptedBroker::Act::silent);
    // The same silence without a key in the environment. The message rounds the patience of 0.3 s
    // up to "1 second".
    auto result = KeySource::lookup(ImageProvider::custom, environment, 0.3, 0.1);
    EXPECT_EQ(result, (KeySource::Lookup{KeySource::Missing{
                          "Korvanta didn't hand over the Custom endpoint key within 1 second. If it shows a dialog, "
                          "answer it, then try again, or set KORVANTA_CUSTOM_API_KEY in a terminal."}}));
}

// Below 60 the seconds are rounded up, so 0.3 gives 1 and 59.5 gives "60 seconds", not a minute.
// From 60 on, whole minutes are counted downwards: 119 is still "1 minute". Negative values and
// NaN read as 0 seconds.
TEST(KeySourcePatience, AWaitUnderAMinuteIsSaidInSeconds) {
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0 seconds"},       {0.3, "1 second"},  {1, "1 second"},    {2, "2 seconds"},
        {30, "30 seconds"},     {59.5, "60 seconds"}, {60, "1 minute"}, {119, "1 minute"},
        {180, "3 minutes"},     {-5, "0 seconds"},  {std::nan(""), "0 seconds"}};
    for (const auto& [patience, text] : cases) {
        EXPECT_EQ(KeySource::patienceText(patience), text) << patience;
    }
}

// Both sources hold a key here. The environment is the fallback, so its value must not show up
// while the application answers with one.
TEST_F(KeySourceTest, AppKeyWinsOverTheEnvironment) {
    ScriptedBroker broker(socket, ScriptedBroker::Act::reply, "{\"key\":\"sk-app\"}\n");
    Environment withKey = environment;
    withKey["KORVANTA_OPENAI_API_KEY"] = "sk-env";
    EXPECT_EQ(KeySource::key(ImageProvider::openai, withKey), std::make_pair(std::string("sk-app"), KeySource::Origin::app));
}

// No broker runs, so the socket path doesn't exist and only the environment can supply a key.
TEST_F(KeySourceTest, NoSocketUsesTheTrimmedEnvironmentKeyAtOnce) {
    Environment withKey = environment;
    withKey["KORVANTA_OPENAI_API_KEY"] = "sk-env-key\n";
    EXPECT_EQ(KeySource::key(ImageProvider::openai, withKey),
              std::make_pair(std::string("sk-env-key"), KeySource::Origin::environment));
    // key() reports a missing key as an empty optional. lookup() gives the message for the same
    // situation.
    EXPECT_EQ(KeySource::key(ImageProvider::openai, environment), std::nullopt);
    // The Codex message stops after the settings advice and names no environment variable, unlike
    // the OpenAI one below.
    EXPECT_EQ(KeySource::lookup(ImageProvider::codex, environment, 1, 1),
              (KeySource::Lookup{KeySource::Missing{
                  "No Codex key reaches korvanta. Add one in Korvanta's settings, with the app open."}}));
    // A value of nothing but white space is trimmed to nothing and counts as no key.
    withKey["KORVANTA_OPENAI_API_KEY"] = " \n";
    EXPECT_EQ(KeySource::lookup(ImageProvider::openai, withKey, 1, 1),
              (KeySource::Lookup{KeySource::Missing{
                  "No OpenAI key reaches korvanta. Add one in Korvanta's settings, with the app open, or set "
                  "KORVANTA_OPENAI_API_KEY in a terminal."}}));
}

TEST_F(KeySourceTest, TooLongSocketPathFallsBackToTheEnvironmentKey) {
    // A file exists at the long path, so only its length keeps the client away.
    fs::path deep = dir.path();
    // Each turn adds 11 bytes, a slash and ten letters, until the folder path has at least 110.
    // With "/keys.sock" it reaches 120 or more, beyond the 108 bytes of sun_path on Linux.
    while (deep.native().size() < 110) {
        deep /= "abcdefghij";
    }
    fs::create_directories(deep);
    test::writeFile(deep / "keys.sock", "");
    // Hides the fixture's environment of the same name, so the short socket path plays no part in
    // this test.
    Environment environment{{"KORVANTA_KEY_SOCKET", (deep / "keys.sock").string()},
                            {"KORVANTA_OPENROUTER_API_KEY", "  sk-or-1 \r\n"}};
    // A path that can't be used is reported like a missing application, not like one that stays
    // silent.
    EXPECT_EQ(KeySource::askApp(ImageProvider::openrouter, environment, 1, 1), std::nullopt);
    EXPECT_EQ(KeySource::key(ImageProvider::openrouter, environment),
              std::make_pair(std::string("sk-or-1"), KeySource::Origin::environment));
}

TEST_F(KeySourceTest, ExchangeLimits) {
    // 103 path bytes still fit; 104 do not.
    std::string base = dir.path().string() + "/";
    // Pads the file name so that the whole path has exactly 103 bytes: a base of 20 bytes gets 83
    // letters. The base must not be longer than 103, or the unsigned subtraction wraps around.
    std::string fits = base + std::string(103 - base.size(), 's');
    EXPECT_EQ(KeySource::exchange(fits, "x\n", 1, 1).kind, KeySource::Exchange::Kind::unreachable)
        << "nothing listens there";
    {
        ScriptedBroker broker(fits, ScriptedBroker::Act::reply, "ok");
        // exchange() hands back the raw bytes and leaves decoding to its callers, so "ok" is a
        // proper reply here although it isn't JSON.
        EXPECT_EQ(KeySource::exchange(fits, "{}\n", 1, 1), (KeySource::Exchange{KeySource::Exchange::Kind::reply, "ok"}));
    }
    // An answer far beyond the cap is cut and then does not decode: no application.
    std::string huge = "{\"key\":\"" + std::string(200000, 'k') + "\"}";
    ScriptedBroker broker(socket, ScriptedBroker::Act::reply, huge);
    // Sends 200,010 bytes: 8 before the letters, 200,000 of them and 2 after. The checks below let
    // the client keep the read that crosses the cap, as long as it overshoots by less than 4096
    // bytes.
    auto outcome = KeySource::exchange(socket, "{}\n", 2, 1);
    EXPECT_EQ(outcome.kind, KeySource::Exchange::Kind::reply);
    EXPECT_GE(outcome.bytes.size(), KeySource::replyCap);
    EXPECT_LT(outcome.bytes.size(), KeySource::replyCap + 4096);
}

TEST_F(KeySourceTest, ABrokerClosingEarlyRaisesNoSignal) {
    // The default disposition: a SIGPIPE here would end the test program.
    auto old = std::signal(SIGPIPE, SIG_DFL);
    // Repeated because the outcome depends on timing: the broker may close before the client
    // writes or only after it. Both no application and no answer are accepted for that reason.
    for (int i = 0; i < 20; ++i) {
        ScriptedBroker broker(socket, ScriptedBroker::Act::closeAtOnce);
        auto answer = KeySource::askApp(ImageProvider::openai, environment, 1, 1);
        EXPECT_TRUE(!answer || *answer == KeySource::AppAnswer::noAnswer());
    }
    // The disposition holds for the whole process, so it is put back for the tests that follow.
    std::signal(SIGPIPE, old);
}

// The order of choice is KORVANTA_KEY_SOCKET if it isn't empty, then an existing runtime folder,
// then the data folder, then .local/share under HOME. The folder is "korvanta" under the runtime
// folder but "Korvanta" under the data folders.
TEST(KeySource, SocketPathRules) {
    test::TempDir dir;
    fs::path home = UserFolders::accountHome();
    EXPECT_EQ(KeySource::socketURL({{"KORVANTA_KEY_SOCKET", "~/k.sock"}, {"XDG_RUNTIME_DIR", dir.path().string()}}),
              home / "k.sock");
    EXPECT_EQ(KeySource::socketURL({{"KORVANTA_KEY_SOCKET", ""}, {"XDG_RUNTIME_DIR", dir.path().string()}}),
              dir / "korvanta/keys.sock");
    // A runtime folder that does not exist, or is not a folder, is passed over.
    EXPECT_EQ(KeySource::socketURL({{"XDG_RUNTIME_DIR", (dir / "missing").string()}, {"XDG_DATA_HOME", "/data"}}),
              "/data/Korvanta/keys.sock");
    test::writeFile(dir / "file", "");
    EXPECT_EQ(KeySource::socketURL({{"XDG_RUNTIME_DIR", (dir / "file").string()}, {"HOME", "/home/u"}}),
              "/home/u/.local/share/Korvanta/keys.sock");
}

// Fields without a value are left out of the JSON instead of being written as null. The library
// sorts object keys, which puts baseURL before provider whatever order the fields were set in.
TEST(KeySource, RecordsOnTheWire) {
    EXPECT_EQ((KeySource::Request{"openai", std::nullopt}).toJSON().dump(), R"({"provider":"openai"})");
    EXPECT_EQ((KeySource::Request{"custom", "https://i.example/v1"}).toJSON().dump(),
              R"({"baseURL":"https://i.example/v1","provider":"custom"})");
    EXPECT_EQ(KeySource::Response{}.toJSON().dump(), "{}");
    EXPECT_EQ((KeySource::Response{"k", std::nullopt, std::nullopt}).toJSON().dump(), R"({"key":"k"})");
    // On reading, null counts as absent and an unknown field such as x is ignored.
    EXPECT_EQ(KeySource::Response::fromJSON(nlohmann::json::parse(R"({"key":null,"error":"e","x":1})")),
              (KeySource::Response{std::nullopt, "e", std::nullopt}));
    EXPECT_EQ(KeySource::Response::fromJSON(nlohmann::json::parse(R"({"key":"k","baseURL":"https://i.example"})")),
              (KeySource::Response{"k", std::nullopt, "https://i.example"}));
    // A request needs its provider, and a baseURL of the wrong type is an error, not an absent
    // field.
    EXPECT_THROW(KeySource::Request::fromJSON(nlohmann::json::object()), std::exception);
    EXPECT_THROW(KeySource::Request::fromJSON(nlohmann::json::parse(R"({"provider":"custom","baseURL":1})")),
                 std::exception);
}

// The broker's reply must repeat the base URL from the question. A reply with a different one, or
// with none, gives no key, so a key kept for one endpoint doesn't reach another.
TEST_F(KeySourceTest, TheCustomEndpointsKeyIsUsedOnlyForTheBaseURLItWasAskedFor) {
    using Act = ScriptedBroker::Act;
    const std::string asked = "https://images.example/v1";
    // The endpoint set in image.json. Korvanta's settings have no row for the custom endpoint's
    // key: the message names what works, and the file the endpoint is set in.
    std::filesystem::create_directories(ImageSettings::url(environment).parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first lookup reads it.
    std::ofstream(ImageSettings::url(environment)) << R"({"provider":"custom","baseURL":"https://images.example/v1"})";
    const std::string hint = "; or set KORVANTA_CUSTOM_API_KEY in a terminal. The endpoint is set in " +
                             ImageSettings::url(environment).string() + ".";
    const std::string elsewhere = "Korvanta keeps the Custom endpoint key for another baseURL" + hint;
    struct Case {
        const char* name;
        std::string reply;
        KeySource::Lookup expected;
    };
    for (const auto& c : std::vector<Case>{
             {"the base URL it was asked for", R"({"key":"sk-c","baseURL":"https://images.example/v1"})",
              KeySource::Found{"sk-c", KeySource::Origin::app}},
             {"another base URL", R"({"key":"sk-c","baseURL":"https://evil.example/v1"})", KeySource::Missing{elsewhere}},
             {"no base URL", R"({"key":"sk-c"})", KeySource::Missing{elsewhere}},
         }) {
        ScriptedBroker broker(socket, Act::reply, c.reply);
        EXPECT_EQ(KeySource::lookup(ImageProvider::custom, environment, 2, 1, {}, asked), c.expected) << c.name;
        EXPECT_EQ(broker.received(), "{\"baseURL\":\"https://images.example/v1\",\"provider\":\"custom\"}\n")
            << c.name;
    }
    // Other providers' questions name no base URL.
    ScriptedBroker broker(socket, Act::reply, R"({"key":"sk-o"})");
    // The base URL is passed here too but matters only for the custom provider. It is neither sent
    // nor expected back, so a reply without one still yields the key.
    EXPECT_EQ(KeySource::lookup(ImageProvider::openai, environment, 2, 1, {}, asked),
              (KeySource::Lookup{KeySource::Found{"sk-o", KeySource::Origin::app}}));
    EXPECT_EQ(broker.received(), "{\"provider\":\"openai\"}\n");
}

TEST_F(KeySourceTest, ATricklingPeerCannotStretchTheDeadline) {
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // One byte every 0.3 s for 40 bytes: 12 s if each byte restarted the wait.
    std::atomic<int> sent{0};
    // Works on locals by reference, so it must be joined before the test returns. The checks that
    // can leave the test early stand before this line.
    std::thread trickler([&] {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        char buffer[256];
        ::recv(connection, buffer, sizeof buffer, 0);
        for (int i = 0; i < 40; ++i) {
            // Fails once the client has closed its end, which stops the loop long before 40 bytes.
            if (::send(connection, "x", 1, MSG_NOSIGNAL) <= 0) {
                break;
            }
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ::close(connection);
    });
    KeySource::Exchange outcome = KeySource::exchange(socket, "{}\n", 1.0, 1.0);
    // Taken before the join, because the thread may count another byte before it notices the
    // close.
    int sentBeforeReturn = sent.load();
    trickler.join();
    ::close(listener);
    // About 4 bytes fit into one second. The bound of 20, some 6 s of sending, leaves room for a
    // slow machine and still tells a fixed deadline from one that restarts with each byte.
    EXPECT_LT(sentBeforeReturn, 20);
    EXPECT_GE(sent.load(), sentBeforeReturn);
    // What arrived in time is all there is; it is no key.
    EXPECT_EQ(outcome.kind, KeySource::Exchange::Kind::reply);
    // How many bytes arrive depends on timing, so only their content is compared, at whatever
    // length came back.
    EXPECT_EQ(outcome.bytes, std::string(outcome.bytes.size(), 'x'));
}

// The client must look at who serves the socket before it writes the question. The child process
// plays the other account and reports over a pipe whether it received anything.
TEST_F(KeySourceTest, ASocketServedByAnotherAccountIsNotAsked) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a second account needs root";
    }
    // The child gives up its root rights before it binds, so the folder must let other accounts
    // create files.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    // Carries two bytes from child to parent: "r" once the child listens, then "q" if a question
    // arrived or "-" if none did.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    // The group has to change first, since after setuid the process no longer has the right to
    // change it. The child always leaves through _exit, which skips the fixture's clean-up and the
    // rest of the test run.
    if (child == 0) {
        // Another account plants a socket at the key path and waits for a question.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(1);
        }
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
            ::_exit(1);
        }
        (void)!::write(ready[1], "r", 1);
        int connection = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        // Returns 0 when the client connects and hangs up without writing, which is what leads to
        // the "-".
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        // Says whether the question reached it, then answers.
        (void)!::write(ready[1], got > 0 ? "q" : "-", 1);
        // A well-formed reply with a key, so a client that did accept it would visibly return a
        // result. The size is reduced by one to leave out the terminating zero.
        const char reply[] = "{\"key\":\"planted\"}\n";
        ::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::_exit(0);
    }
    ::close(ready[1]);
    char signal = 0;
    // Blocks until the child is listening. The parent has closed its own writing end, so a child
    // that failed earlier shows up as end of file instead of a hang.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ASSERT_EQ(signal, 'r');

    EXPECT_EQ(KeySource::exchange(socket, "{\"provider\":\"openai\"}\n", 1, 1).kind,
              KeySource::Exchange::Kind::unreachable);
    EXPECT_EQ(KeySource::askApp(ImageProvider::openai, environment, 1, 1), std::nullopt);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The question never reached the planted socket.
    char heard = 0;
    // The byte stays in the pipe after the child has ended, so it can be read after waitpid.
    EXPECT_EQ(::read(ready[0], &heard, 1), 1);
    EXPECT_EQ(heard, '-');
    ::close(ready[0]);
}

} // namespace
} // namespace korvanta
