// The application, its key broker and the korvanta tool it installs, as real processes in a home
// of their own: a key saved in the application reaches the installed tool, run as the chat runs it
// and as a terminal of the same session does; the custom endpoint's key goes only where the
// application's own settings say.
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <QProcess>
#include <gtest/gtest.h>

#include "LoopbackServer.hpp"
#include "ScriptedImageGenerator.hpp"
#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "agent/Conversation/LoginEnvironment.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "core/Generator/Base64.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::ToolRun;

const std::string openAIKey = "sk-proj-e2e-0123456789abcdefghij";
const std::string customKey = "sk-custom-e2e-0123456789abcdef";
const std::string refusal = "Korvanta only hands keys to the korvanta it installed";

std::string imageAnswer() {
    return "{\"data\":[{\"b64_json\":\"" + Base64::encode(test::tileRender(false)) + "\"}]}";
}

LoopbackServer::Response draw(const LoopbackServer::Request& request) {
    if (request.path.find("models") != std::string::npos) {
        return LoopbackServer::Response{404, {}, ""};
    }
    return LoopbackServer::Response{200, {}, imageAnswer()};
}

class KeyHandOver : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"home", "run", "data", "config", "state", "cache", "app-config", "project"}) {
            fs::create_directories(dir / folder);
        }
        ::chmod((dir / "run").c_str(), 0700);
        // The user's login profile names the image settings' folder; the session gives the
        // runtime folder, which the application's login shell does not set.
        test::writeFile(dir / "shell", "#!/bin/sh\nfor last; do :; done\nKORVANTA_CONFIG_DIR=\"" +
                                           (dir / "app-config").string() +
                                           "\"\nexport KORVANTA_CONFIG_DIR\nexec /bin/sh -c \"$last\"\n");
        fs::permissions(dir / "shell", fs::perms::owner_all);

        // Keys saved in the application (its key file: no Secret Service answers here), and its
        // custom endpoint.
        agent::FileKeyStore keys(dir / "data/Korvanta/dev-image-keys.json");
        keys.save(openAIKey, ImageProvider::openai);
        keys.save(customKey, ImageProvider::custom);
        settings(dir / "app-config", ImageProvider::custom, good.url("/v1"));
    }

    void TearDown() override {
        if (korvanta.state() != QProcess::NotRunning) {
            korvanta.terminate();
            if (!korvanta.waitForFinished(30000)) {
                korvanta.kill();
                korvanta.waitForFinished(10000);
            }
        }
    }

    static void settings(const fs::path& folder, ImageProvider provider, const std::string& baseURL = {}) {
        fs::create_directories(folder);
        ImageSettings made;
        made.provider = provider;
        if (!baseURL.empty()) {
            made.baseURL = baseURL;
            made.setModel("img-1", provider);
        }
        made.save({{"KORVANTA_CONFIG_DIR", folder.string()}});
    }

    Environment applicationEnvironment() const {
        Environment env = currentEnvironment();
        for (const char* name : {"KORVANTA_KEY_SOCKET", "KORVANTA_CONFIG_DIR", "KORVANTA_STATE_DIR",
                                 "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}) {
            env.erase(name);
        }
        env["HOME"] = (dir / "home").string();
        env["XDG_RUNTIME_DIR"] = (dir / "run").string();
        env["XDG_DATA_HOME"] = (dir / "data").string();
        env["XDG_CONFIG_HOME"] = (dir / "config").string();
        env["XDG_STATE_HOME"] = (dir / "state").string();
        env["XDG_CACHE_HOME"] = (dir / "cache").string();
        env["SHELL"] = (dir / "shell").string();
        env["PATH"] = "/usr/bin:/bin";
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["ASAN_OPTIONS"] = "detect_leaks=0";
        return env;
    }

    void launch() {
        QProcessEnvironment env;
        for (const auto& [name, value] : applicationEnvironment()) {
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        korvanta.setProcessEnvironment(env);
        korvanta.start(QStringLiteral(KORVANTA_TEST_BIN_DIR "/Korvanta"), {QStringLiteral("--background")});
    }

    // A terminal of the same session: its runtime folder, and the profile's settings folder.
    Environment terminal(const fs::path& configFolder) const {
        Environment env = ToolRun::environment(dir / "home");
        env["XDG_RUNTIME_DIR"] = (dir / "run").string();
        env["KORVANTA_CONFIG_DIR"] = configFolder.string();
        env["KORVANTA_STATE_DIR"] = (dir / "state").string();
        return env;
    }

    ToolRun tool(const std::vector<std::string>& words, const Environment& environment,
                 const fs::path& program = fs::path()) const {
        return ToolRun::run(words, dir / "project", environment, {}, program.empty() ? installed() : program);
    }

    fs::path installed() const { return dir / "home/.local/bin/korvanta"; }

    test::AppFixture app;
    test::TempDir dir;
    LoopbackServer good{draw};
    QProcess korvanta;
};

TEST_F(KeyHandOver, TheInstalledToolGetsTheKeysAndTheCustomKeyGoesOnlyWhereTheApplicationKeepsIt) {
    launch();
    const fs::path socket = dir / "run/korvanta/keys.sock";
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(installed()) || korvanta.state() == QProcess::NotRunning; },
                                100000))
        << korvanta.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(socket) || korvanta.state() == QProcess::NotRunning; }, 60000))
        << "the broker listens in the session's runtime folder: " << korvanta.readAllStandardError().toStdString();

    // From a terminal of the same session.
    settings(dir / "openai-config", ImageProvider::openai);
    ToolRun checked = tool({"image", "--check"}, terminal(dir / "openai-config"));
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("key: handed over by the Korvanta app"), std::string::npos) << checked.out;

    // From the chat: the environment the agents get from the application's login shell.
    CLILocator::Options lookup;
    lookup.application = applicationEnvironment();
    lookup.home = dir / "home";
    Environment chat = agent::LoginEnvironment::make(CLILocator::locate(lookup).environment, dir / "project",
                                                     std::nullopt);
    chat["ASAN_OPTIONS"] = "detect_leaks=0";
    chat["KORVANTA_STATE_DIR"] = (dir / "state").string();
    ToolRun fromChat = tool({"image", "--check"}, chat);
    EXPECT_EQ(fromChat.status, 0) << fromChat.err;
    EXPECT_NE(fromChat.out.find("key: handed over by the Korvanta app"), std::string::npos) << fromChat.out;

    // The build's own copy is the same program at another path: it gets nothing.
    ToolRun copy = tool({"image", "--check"}, terminal(dir / "openai-config"), ToolRun::tool());
    EXPECT_NE(copy.status, 0);
    EXPECT_EQ(copy.lastErrorLine().find(refusal) != std::string::npos, true) << copy.err;

    // The custom endpoint of the application's settings draws with the custom key.
    ASSERT_EQ(tool({"init"}, terminal(dir / "app-config")).status, 0);
    ToolRun drawn = tool({"generate", "--set", "set-001", "--slug", "sun", "--background", "opaque", "--prompt", "a sun"},
                         terminal(dir / "app-config"));
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    ASSERT_FALSE(good.requests().empty());
    EXPECT_EQ(good.requests().back().headers["authorization"], "Bearer " + customKey);

    // An image.json planted in a folder of the caller's choosing sends nothing anywhere.
    LoopbackServer evil(draw);
    settings(dir / "planted", ImageProvider::custom, evil.url("/v1"));
    ToolRun planted = tool({"generate", "--set", "set-001", "--slug", "moon", "--background", "opaque", "--prompt",
                            "a moon"},
                           terminal(dir / "planted"));
    EXPECT_NE(planted.status, 0);
    EXPECT_NE(planted.err.find("Korvanta keeps its Custom endpoint key for " + good.url("/v1") + ", not for " +
                               evil.url("/v1")),
              std::string::npos)
        << planted.err;
    EXPECT_TRUE(evil.requests().empty());
    ToolRun plantedCheck = tool({"image", "--check"}, terminal(dir / "planted"));
    EXPECT_NE(plantedCheck.status, 0);
    EXPECT_TRUE(evil.requests().empty());

    korvanta.terminate();
    ASSERT_TRUE(korvanta.waitForFinished(60000));
    EXPECT_EQ(korvanta.exitCode(), 0) << korvanta.readAllStandardError().toStdString();
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(KeyHandOver, AKeyNeverFollowsTheCallersProxyOrLibraries) {
    launch();
    const fs::path socket = dir / "run/korvanta/keys.sock";
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(installed()) || korvanta.state() == QProcess::NotRunning; },
                                100000))
        << korvanta.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(socket) || korvanta.state() == QProcess::NotRunning; }, 60000))
        << korvanta.readAllStandardError().toStdString();
    ASSERT_EQ(tool({"init"}, terminal(dir / "app-config")).status, 0);

    // Every proxy variable of the caller names a server of its own: the custom endpoint still
    // gets the request straight, and the proxy nothing.
    LoopbackServer proxy([](const LoopbackServer::Request&) { return LoopbackServer::Response{502, {}, "proxied"}; });
    Environment proxied = terminal(dir / "app-config");
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        proxied[name] = proxy.url();
    }
    proxied.erase("no_proxy");
    proxied.erase("NO_PROXY");
    ToolRun drawn = tool({"generate", "--set", "set-001", "--slug", "sun", "--background", "opaque", "--prompt", "a sun"},
                         proxied);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front().path;
    ASSERT_FALSE(good.requests().empty());
    EXPECT_EQ(good.requests().back().headers["authorization"], "Bearer " + customKey);

    // A stand-in libcurl found first through LD_LIBRARY_PATH: the broker sees it in the tool's
    // environment and in what the tool has loaded, hands nothing over and says why.
    const fs::path standIn = dir / "stand-in";
    fs::create_directories(standIn);
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libcurl.so.4", standIn / "libcurl.so.4");
    Environment loaded = terminal(dir / "app-config");
    loaded["LD_LIBRARY_PATH"] = standIn.string();
    const std::size_t before = good.requests().size();
    ToolRun refused = tool({"generate", "--set", "set-001", "--slug", "moon", "--background", "opaque", "--prompt",
                            "a moon"},
                           loaded);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find(refusal + ": its LD_LIBRARY_PATH names " + standIn.string() +
                               ", outside the system's library folders (unset LD_LIBRARY_PATH where korvanta runs)"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(good.requests().size(), before);
    EXPECT_TRUE(proxy.requests().empty());

    korvanta.terminate();
    ASSERT_TRUE(korvanta.waitForFinished(60000));
    EXPECT_EQ(korvanta.exitCode(), 0) << korvanta.readAllStandardError().toStdString();
}

// A library planted in the installed tool's own folder, which any program of the user may write:
// whichever loader, converter or TLS variable leads the tool there, the broker hands it nothing,
// no request goes out, and the tool's error names the variable to unset. The same tool with a
// clean environment still draws.
TEST_F(KeyHandOver, ALibraryPlantedBesideTheInstalledToolGetsNoKey) {
    launch();
    const fs::path socket = dir / "run/korvanta/keys.sock";
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(installed()) || korvanta.state() == QProcess::NotRunning; },
                                100000))
        << korvanta.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(socket) || korvanta.state() == QProcess::NotRunning; }, 60000))
        << korvanta.readAllStandardError().toStdString();
    ASSERT_EQ(tool({"init"}, terminal(dir / "app-config")).status, 0);

    const fs::path beside = fs::canonical(installed()).parent_path();
    ASSERT_EQ(beside.parent_path(), fs::canonical(dir / "home/.local/share/korvanta"));
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libcurl.so.4", beside / "libcurl.so.4");
    test::writeFile(beside / "openssl.cnf", "openssl_conf = planted\n");
    struct Case {
        const char* name;
        std::string value;
    };
    const Case cases[] = {
        {"LD_LIBRARY_PATH", beside.string()},
        {"GCONV_PATH", beside.string()},
        {"OPENSSL_MODULES", beside.string()},
        {"OPENSSL_CONF", (beside / "openssl.cnf").string()},
        {"LD_PRELOAD", (beside / "libcurl.so.4").string()},
        // An audit library that is not there: the loader says so and goes on.
        {"LD_AUDIT", (beside / "audit.so").string()},
    };
    int slug = 0;
    for (const auto& c : cases) {
        Environment planted = terminal(dir / "app-config");
        planted[c.name] = c.value;
        const std::size_t before = good.requests().size();
        ToolRun refused = tool({"generate", "--set", "set-001", "--slug", "planted-" + std::to_string(++slug),
                                "--background", "opaque", "--prompt", "a moon"},
                               planted);
        EXPECT_NE(refused.status, 0) << c.name;
        EXPECT_NE(refused.err.find(refusal + ": "), std::string::npos) << c.name << ": " << refused.err;
        EXPECT_NE(refused.err.find("(unset " + std::string(c.name) + " where korvanta runs)"), std::string::npos)
            << c.name << ": " << refused.err;
        EXPECT_EQ(good.requests().size(), before) << c.name << " sent a request";
        EXPECT_EQ(refused.err.find(customKey), std::string::npos);
        EXPECT_EQ(refused.out.find(customKey), std::string::npos);
    }

    ToolRun drawn = tool({"generate", "--set", "set-001", "--slug", "clean", "--background", "opaque", "--prompt", "a sun"},
                         terminal(dir / "app-config"));
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    ASSERT_FALSE(good.requests().empty());
    EXPECT_EQ(good.requests().back().headers["authorization"], "Bearer " + customKey);

    korvanta.terminate();
    ASSERT_TRUE(korvanta.waitForFinished(60000));
    EXPECT_EQ(korvanta.exitCode(), 0) << korvanta.readAllStandardError().toStdString();
}

} // namespace
} // namespace korvanta::app
