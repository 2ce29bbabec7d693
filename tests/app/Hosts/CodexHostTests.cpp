#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>
#include <QSettings>
#include <QVariantMap>

#include "TestSupport.hpp"
#include "agent/Codex/CodexClient.hpp"
#include "agent/Codex/CodexLaunch.hpp"
#include "app/Hosts/CodexHost.hpp"
#include "app/Hosts/CodexInstructions.hpp"
#include "tests/app/Support/CodexStandIn.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;
using test::operator+;
namespace fs = std::filesystem;

namespace {

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

class CodexHostTest : public ::testing::Test {
protected:
    std::shared_ptr<CodexHost> makeHost(const fs::path& executable) {
        agent::CodexClient::Settings settings;
        settings.cwd = project.string();
        settings.instructions = "Design with care.";
        settings.version = "0";
        return CodexHost::make(
            CLIInstall{executable, currentEnvironment()}, project, currentEnvironment(), settings, images,
            [this](const agent::AgentEvent& event) { events.push_back(event); },
            [this](std::int32_t status, const std::string& text) {
                exitStatus = status;
                stderrText = text;
            });
    }
    std::vector<std::string> notices() const {
        std::vector<std::string> texts;
        for (const auto& event : events) {
            if (const auto* notice = event.as<agent::AgentEvent::Notice>()) {
                texts.push_back(notice->text);
            }
        }
        return texts;
    }
    std::vector<agent::TurnResult> turnsEnded() const {
        std::vector<agent::TurnResult> results;
        for (const auto& event : events) {
            if (const auto* ended = event.as<agent::AgentEvent::TurnEnded>()) {
                results.push_back(ended->result);
            }
        }
        return results;
    }
    void TearDown() override {
        if (host) {
            host->terminate();
            test::waitUntil([&] { return exitStatus.has_value(); });
        }
    }

    test::AppFixture app;
    test::TempDir dir;
    fs::path project = dir.path();
    fs::path images = dir / "images";
    test::CodexStandIn codex{dir / "bin"};
    std::shared_ptr<CodexHost> host;
    std::vector<agent::AgentEvent> events;
    std::optional<std::int32_t> exitStatus;
    std::string stderrText;
};

} // namespace

TEST(CodexHostExtension, FollowsTheMediaType) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"},
        {"image/webp", "webp"}, {"image/heic", "png"}, {"", "png"},
    };
    for (const auto& [type, extension] : cases) {
        EXPECT_EQ(CodexHost::extension(type), extension) << type;
    }
}

TEST_F(CodexHostTest, ImagesAreWrittenBeforeTheTurnThatNamesThemAndRemovedAtTheEnd) {
    const std::string text = "Look at [Image #2], [Image #5], [Image #7] and [Image #9]";
    const std::string turnStart =
        R"({"id":3,"method":"turn/start","params":{"threadId":"t-img","input":[{"type":"text","text":")" + text +
        R"("},{"type":"localImage"},{"type":"localImage"},{"type":"localImage"}]}})";
    codex.script(1, test::CodexStandIn::newThread("t-img") + test::CodexStandIn::turn(3, "t-img", "u1", turnStart));
    host = makeHost(codex.executable());
    host->start();
    host->send(text, {{"image/png", base64("png bytes")},
                      {"image/jpeg", base64("jpeg bytes")},
                      {"image/png", "not base64 at all!"},
                      {"image/heic", base64("heic bytes")}});
    ASSERT_TRUE(test::waitUntil([&] { return !turnsEnded().empty(); }));
    // The undecodable image is named as the text names it, and the turn goes without it.
    EXPECT_EQ(notices(), std::vector<std::string>{"Could not attach [Image #7]"});
    EXPECT_FALSE(turnsEnded().front().isError);

    // The three decodable images are files named by fresh upper-case UUIDs; the third is left out.
    const std::regex name("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.(png|jpg)");
    std::multiset<std::string> contents;
    std::multiset<std::string> extensions;
    ASSERT_TRUE(fs::is_directory(images));
    EXPECT_EQ(fs::status(images).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const auto& entry : fs::directory_iterator(images)) {
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(std::regex_match(file, name)) << file;
        extensions.insert(entry.path().extension().string());
        contents.insert(test::readFile(entry.path()));
    }
    EXPECT_EQ(contents, (std::multiset<std::string>{"png bytes", "jpeg bytes", "heic bytes"}));
    EXPECT_EQ(extensions, (std::multiset<std::string>{".png", ".jpg", ".png"}));

    host->terminate();
    ASSERT_TRUE(test::waitUntil([&] { return exitStatus.has_value(); }));
    ASSERT_TRUE(host->lines()->waitForWriter(20));
    EXPECT_FALSE(fs::exists(images));
    EXPECT_FALSE(host->turnOpen());
}

// When the image folder cannot be made, every image is left out with a notice of its own, and
// the turn still goes to Codex, with its text alone.
TEST_F(CodexHostTest, ImagesThatCannotBeWrittenAreLeftOutOfTheTurnWithANotice) {
    test::writeFile(images, "a file where the folder belongs");
    const std::string turnStart =
        R"({"id":3,"method":"turn/start","params":{"threadId":"t-img","input":[{"type":"text","text":"See these"}]}})";
    codex.script(1, test::CodexStandIn::newThread("t-img") + test::CodexStandIn::turn(3, "t-img", "u1", turnStart));
    host = makeHost(codex.executable());
    host->start();
    host->send("See these", {{"image/png", base64("one")}, {"image/png", base64("two")}});
    ASSERT_TRUE(test::waitUntil([&] { return !turnsEnded().empty(); }));
    EXPECT_FALSE(turnsEnded().front().isError) << "every line matched the script";
    EXPECT_EQ(notices(), (std::vector<std::string>{"Could not attach image 1", "Could not attach image 2"}));
    for (const auto& event : events) {
        if (const auto* notice = event.as<agent::AgentEvent::Notice>()) {
            ASSERT_TRUE(notice->detail.has_value());
            EXPECT_NE(notice->detail->find(images.string()), std::string::npos) << *notice->detail;
        }
    }
    EXPECT_EQ(test::readFile(images), "a file where the folder belongs") << "nothing is written over it";
}

TEST_F(CodexHostTest, AnInterruptBeforeTheTurnIdIsKnownIsSentOnceItIs) {
    const std::string turnStart = R"({"id":3,"method":"turn/start","params":{"threadId":"t-int"}})";
    codex.script(1, test::CodexStandIn::newThread("t-int") + std::vector<std::string>{
        "> " + turnStart,
        R"(< {"method":"turn/started","params":{"threadId":"t-int","turn":{"id":"u7","status":"inProgress"}}})",
        R"(> {"id":4,"method":"turn/interrupt","params":{"threadId":"t-int","turnId":"u7"}})",
        R"(< {"id":3,"result":{"turn":{"id":"u7","status":"inProgress"}}})",
        R"(< {"id":4,"result":{}})",
        R"(< {"method":"turn/completed","params":{"threadId":"t-int","turn":{"id":"u7","status":"interrupted"}}})",
    });
    host = makeHost(codex.executable());
    host->start();
    host->send("Draw", {});
    // The thread is open once the session is reported; the turn's id is not known yet.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& event : events) {
            if (event.as<agent::AgentEvent::Session>() != nullptr) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_TRUE(host->turnOpen());
    host->interrupt();
    ASSERT_TRUE(test::waitUntil([&] { return !turnsEnded().empty(); }));
    EXPECT_TRUE(turnsEnded().front().wasInterrupted());
    EXPECT_FALSE(host->turnOpen());
    EXPECT_FALSE(exitStatus.has_value());
}

TEST_F(CodexHostTest, AFailedThreadStartShowsTheNoticeThenEndsTheChild) {
    codex.script(1, {
        R"(> {"id":0,"method":"initialize"})",
        R"(< {"id":0,"result":{}})",
        R"(> {"method":"initialized"})",
        R"(> {"id":1,"method":"config/read"})",
        R"(< {"id":1,"result":{"config":{}}})",
        R"(> {"id":2,"method":"thread/start"})",
        R"(< {"id":2,"error":{"code":-32000,"message":"no model"}})",
        // The stand-in waits for the end of its input.
    });
    host = makeHost(codex.executable());
    host->start();
    host->send("Draw", {{"image/png", base64("png")}});
    ASSERT_TRUE(test::waitUntil([&] { return exitStatus.has_value(); }));
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(agent::CodexClient::couldNotStart)});
    ASSERT_EQ(turnsEnded().size(), 1u);
    EXPECT_TRUE(turnsEnded().front().isError);
    EXPECT_FALSE(host->turnOpen());
    ASSERT_TRUE(host->lines()->waitForWriter(20));
    EXPECT_FALSE(fs::exists(images));
}

// The child ends while image jobs still wait behind a write it never reads: the jobs run as the
// writer drains, and the folder goes only after the last of them, never to come back.
TEST_F(CodexHostTest, AHostTerminatedWithImageJobsQueuedLeavesNoFolder) {
    test::writeFile(dir / "bin/silent", "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(dir / "bin/silent", fs::perms::owner_all);
    const std::string picture = base64(std::string(200000, 'p'));
    for (int round = 0; round < 3; ++round) {
        exitStatus.reset();
        host = makeHost(dir / "bin/silent");
        host->start();
        // More than a pipe holds: the writer blocks here until the child is gone.
        host->lines()->write(std::string(1 << 20, 'x'));
        for (int i = 0; i < 20; ++i) {
            host->send("Look", {{"image/png", picture}, {"image/jpeg", picture}});
        }
        host->terminate();
        ASSERT_TRUE(test::waitUntil([&] { return exitStatus.has_value(); })) << round;
        ASSERT_TRUE(host->lines()->waitForWriter(20)) << round;
        EXPECT_FALSE(fs::exists(images)) << round;
        host.reset();
    }
}

TEST_F(CodexHostTest, AMissingProgramCannotStart) {
    host = makeHost(dir / "bin" / "no-such-codex");
    EXPECT_THROW(host->start(), std::system_error);
    EXPECT_FALSE(host->isRunning());
    EXPECT_EQ(host->processIdentifier(), 0);
    host.reset();
}

class CodexInstructionsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    QSettings settings{QString::fromStdString((dir / "defaults.ini").string()), QSettings::IniFormat};
};

TEST_F(CodexInstructionsTest, ContextIsNeededUntilTheThreadHasTheseExactInstructions) {
    const std::string instructions = "Draw icons.\n\n## Codex\n";
    EXPECT_EQ(CodexInstructions::context(settings, instructions, "t1"), instructions);
    CodexInstructions::record(settings, instructions, "t1");
    EXPECT_EQ(CodexInstructions::context(settings, instructions, "t1"), std::nullopt);
    EXPECT_EQ(CodexInstructions::context(settings, "Draw icons!\n\n## Codex\n", "t1"), "Draw icons!\n\n## Codex\n");
    EXPECT_EQ(CodexInstructions::context(settings, instructions, "t2"), instructions);
    EXPECT_EQ(settings.value("codexInstructions").toMap().value("t1").toString().toStdString(),
              agent::CodexLaunch::instructionsHash(instructions));
}

TEST_F(CodexInstructionsTest, UnexpectedStoredValuesAreReplaced) {
    settings.setValue("codexInstructions", QStringLiteral("not a dictionary"));
    EXPECT_EQ(CodexInstructions::context(settings, "x", "t1"), "x");
    QVariantMap mixed;
    mixed.insert("t1", 5);
    mixed.insert("t2", QString::fromStdString(agent::CodexLaunch::instructionsHash("x")));
    settings.setValue("codexInstructions", mixed);
    EXPECT_EQ(CodexInstructions::context(settings, "x", "t1"), "x");
    CodexInstructions::record(settings, "y", "t3");
    // A dictionary with a value that is no string is started afresh.
    EXPECT_EQ(settings.value("codexInstructions").toMap().keys(), QStringList{"t3"});
}

TEST_F(CodexInstructionsTest, KeepsAtMostFourHundredThreadsDroppingThoseThatSortFirst) {
    QVariantMap full;
    for (int i = 0; i < 400; ++i) {
        full.insert(QString::asprintf("t%03d", i), QStringLiteral("hash"));
    }
    settings.setValue("codexInstructions", full);
    CodexInstructions::record(settings, "x", "t150");
    EXPECT_EQ(settings.value("codexInstructions").toMap().size(), 400);
    CodexInstructions::record(settings, "x", "zz");
    QVariantMap after = settings.value("codexInstructions").toMap();
    EXPECT_EQ(after.size(), 400);
    EXPECT_FALSE(after.contains("t000"));
    EXPECT_TRUE(after.contains("t001"));
    EXPECT_TRUE(after.contains("zz"));
    EXPECT_EQ(CodexInstructions::context(settings, "x", "zz"), std::nullopt);
}
