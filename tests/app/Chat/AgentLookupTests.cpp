#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "TestSupport.hpp"
#include "app/Chat/AgentLookup.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using agent::Harness;

namespace {

void writeScript(const fs::path& path, const std::string& text) {
    test::writeFile(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

// Agent programs in a folder of stand-ins that a scripted login shell puts on PATH.
class AgentLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin);
        writeScript(dir / "shell", "#!/bin/sh\nfor last; do :; done\nPATH=\"" + bin.string() +
                                       ":$PATH\"\nexport PATH\nexec /bin/sh -c \"$last\"\n");
    }
    CLILocator locator() {
        return CLILocator(CLILocator::Options{
            {{"SHELL", (dir / "shell").string()}, {"HOME", dir.path().string()}}, dir / "home", 10});
    }
    std::optional<AgentLookup::Result> lookUp(Harness harness) {
        std::optional<AgentLookup::Result> answer;
        QObject receiver;
        AgentLookup::run(&receiver, locator(), harness, false, [&](AgentLookup::Result result) { answer = result; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer;
    }

    test::AppFixture app;
    test::TempDir dir;
    fs::path bin = dir / "bin";
};

} // namespace

TEST_F(AgentLookupTest, FindsTheProgramAndHoldsBackACodexTooOld) {
    struct Case {
        const char* name;
        Harness harness;
        std::optional<std::string> script;  // the stand-in's body; nothing: not installed
        bool found;
        std::optional<std::string> outdated;
    };
    const std::vector<Case> cases{
        {"Claude missing", Harness::claude, std::nullopt, false, std::nullopt},
        {"Claude found", Harness::claude, "", true, std::nullopt},
        {"Codex missing", Harness::codex, std::nullopt, false, std::nullopt},
        {"Codex too old", Harness::codex, "echo 'codex-cli 0.150.2'\n", false, "0.150.2"},
        {"Codex at the minimum", Harness::codex, "echo 'codex-cli 0.166.0'\n", true, std::nullopt},
        {"Codex whose version cannot be read", Harness::codex, "echo 'no version here'\nexit 3\n", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.harness == Harness::claude ? "claude" : "codex";
        fs::remove(bin / name);
        if (c.script) {
            writeScript(bin / name, "#!/bin/sh\n" + *c.script);
        }
        auto result = lookUp(c.harness);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->install.has_value(), c.found);
        if (result->install) {
            EXPECT_EQ(result->install->executable, bin / name);
        }
        EXPECT_EQ(result->outdated, c.outdated);
    }
}

TEST_F(AgentLookupTest, AReceiverGoneBeforeTheAnswerHearsNothing) {
    writeScript(bin / "codex", "#!/bin/sh\necho 'codex-cli 0.170.0'\n");
    bool answered = false;
    auto receiver = std::make_unique<QObject>();
    AgentLookup::run(receiver.get(), locator(), Harness::codex, false, [&](AgentLookup::Result) { answered = true; });
    receiver.reset();
    QThreadPool::globalInstance()->waitForDone();
    test::pump(50);
    EXPECT_FALSE(answered);
}
