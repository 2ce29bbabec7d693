#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "core/Generator/ImageSettings.hpp"

namespace korvanta::cli {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

class SetupCommandsTest : public ::testing::Test {
protected:
    SetupCommandsTest() {
        fs::create_directories(home);
        environment = ToolRun::environment(home);
        environment["KORVANTA_KEY_SOCKET"] = (dir / "no-app.sock").string();
    }
    ToolRun korvanta(const std::vector<std::string>& words) { return ToolRun::run(words, home, environment); }

    test::TempDir dir;
    fs::path home = dir / "home";
    Environment environment;
};

TEST_F(SetupCommandsTest, ImageShowsTheSettingsAndNeverTheKey) {
    ImageSettings settings;
    settings.provider = ImageProvider::custom;
    settings.baseURL = "http://127.0.0.1:9/v1";
    settings.setModel("img-1", ImageProvider::custom);
    settings.save(environment);

    ToolRun bare = korvanta({"image", "--json"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    auto reply = nlohmann::json::parse(bare.out);
    EXPECT_EQ(reply["settings"], (home / ".config/korvanta/image.json").string());
    EXPECT_EQ(reply["provider"], "custom");
    EXPECT_EQ(reply["baseURL"], "http://127.0.0.1:9/v1");
    EXPECT_EQ(reply["models"], (nlohmann::json{{"custom", "img-1"}}));
    EXPECT_EQ(reply["keyVariable"], "KORVANTA_CUSTOM_API_KEY");
    EXPECT_EQ(reply["keyVariableSet"], false);

    ToolRun missing = korvanta({"image", "--check"});
    EXPECT_EQ(missing.status, 5) << missing.err;

    environment["KORVANTA_CUSTOM_API_KEY"] = "sk-very-secret";
    ToolRun found = korvanta({"image", "--check"});
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("key: from KORVANTA_CUSTOM_API_KEY\n"), std::string::npos) << found.out;
    EXPECT_EQ((found.out + found.err).find("sk-very-secret"), std::string::npos);
}

TEST_F(SetupCommandsTest, DoctorNamesWhatNeedsDoing) {
    ToolRun before = korvanta({"doctor", "--json"});
    EXPECT_EQ(before.status, 1) << "no design skill yet";
    auto report = nlohmann::json::parse(before.out);
    EXPECT_EQ(report["tool"]["version"], "0.8.9");
    EXPECT_EQ(report["skills"][0]["harness"], "claude");
    EXPECT_EQ(report["skills"][0]["state"], "missing");
    EXPECT_EQ(report["project"], nullptr);
    EXPECT_TRUE(report["ictool"].is_string()) << "korvanta-ictool lies beside the tool";
    ToolRun text = korvanta({"doctor"});
    EXPECT_NE(text.out.find("fix: install the design skill for Claude Code: korvanta install-skill\n"),
              std::string::npos) << text.out;

    ASSERT_EQ(korvanta({"install-skill"}).status, 0);
    environment["PATH"] = "/usr/bin:/bin";
    ToolRun after = korvanta({"doctor", "--json"});
    auto fixed = nlohmann::json::parse(after.out);
    EXPECT_EQ(fixed["skills"][0]["state"], "current");
    EXPECT_EQ(fixed["skills"][0]["style"], "adaptive");
}

} // namespace
} // namespace korvanta::cli
