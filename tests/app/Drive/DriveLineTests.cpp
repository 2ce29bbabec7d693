#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"
#include "app/Drive/DriveLine.hpp"

using namespace korvanta;
using korvanta::test::readFile;
using korvanta::test::TempDir;
using korvanta::test::writeFile;

namespace {

std::string readStream(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

} // namespace

TEST(DriveLine, LinesAreCompactSortedAndEventAndMsWin) {
    DriveLine line(DriveRedactor{}, "", nullptr);
    struct Case {
        const char* event;
        nlohmann::json fields;
        std::int64_t ms;
        const char* text;
    };
    const Case cases[] = {
        {"stepDone", {{"took", 12}, {"index", 0}, {"do", "open"}}, 40,
         R"({"do":"open","event":"stepDone","index":0,"ms":40,"took":12})"},
        {"step", {{"event", "x"}, {"ms", "y"}, {"args", {{"z", 1}, {"a", "b/c"}}}}, 5,
         R"({"args":{"a":"b/c","z":1},"event":"step","ms":5})"},
        {"terminated", nullptr, 0, R"({"event":"terminated","ms":0})"},
        {"row", {{"text", "a\xff" "b"}}, 1, "{\"event\":\"row\",\"ms\":1,\"text\":\"a\xef\xbf\xbd" "b\"}"},
        {"row", {{"text", "line\nnext \"q\""}}, 1, R"({"event":"row","ms":1,"text":"line\nnext \"q\""})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.compose(c.event, c.fields, c.ms), c.text) << c.event;
    }
}

TEST(DriveLine, StandardOutputGetsThePrefixAndTheLogTheSameTextWithout) {
    TempDir dir;
    const auto log = dir / "drive.log";
    writeFile(log, "an older run\n");
    ::chmod(log.c_str(), 0644);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        DriveLine line(DriveRedactor{}, log.string(), out);
        ASSERT_TRUE(line.hasLog());
        line.say("start", {{"pid", 7}}, 0);
        line.say("error", {{"message", "unknown step Wait"}}, 3);
    }
    EXPECT_EQ(readStream(out), "CHAT {\"event\":\"start\",\"ms\":0,\"pid\":7}\n"
                               "CHAT {\"event\":\"error\",\"message\":\"unknown step Wait\",\"ms\":3}\n");
    std::fclose(out);
    EXPECT_EQ(readFile(log), "{\"event\":\"start\",\"ms\":0,\"pid\":7}\n"
                             "{\"event\":\"error\",\"message\":\"unknown step Wait\",\"ms\":3}\n");
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DriveLine, ALogThatCannotBeOpenedOrIsALinkLeavesStandardOutputOnly) {
    TempDir dir;
    writeFile(dir / "target", "keep me");
    std::filesystem::create_symlink(dir / "target", dir / "link.log");
    for (const auto& path : {dir / "link.log", dir / "no" / "such" / "folder.log"}) {
        std::FILE* out = std::tmpfile();
        {
            DriveLine line(DriveRedactor{}, path.string(), out);
            EXPECT_FALSE(line.hasLog());
            line.say("start", nullptr, 0);
        }
        EXPECT_EQ(readStream(out), "CHAT {\"event\":\"start\",\"ms\":0}\n");
        std::fclose(out);
    }
    EXPECT_EQ(readFile(dir / "target"), "keep me");
}

TEST(DriveLine, SecretsNeverReachTheLines) {
    Environment environment{{"KORVANTA_OPENAI_API_KEY", "planted-key-0123456789"},
                            {"KORVANTA_CUSTOM_API_KEY", "short"},
                            {"OTHER_API_KEY", "not-ours-but-long-enough"}};
    DriveRedactor redactor = DriveRedactor::fromEnvironment(environment);
    redactor.addSecret("stored-key-abcdefgh");
    DriveLine line(std::move(redactor), "", nullptr);
    nlohmann::json fields = {
        {"text", "export KORVANTA_OPENAI_API_KEY=planted-key-0123456789; echo stored-key-abcdefgh"},
        {"nested", {{"planted-key-0123456789", {"x sk-proj-ABCDEFGHIJKLMNOP12 y", "ask-meABCDEFGHIJKLMNOPQR"}}}},
        {"short", "short sk-abc"},
        {"other", "not-ours-but-long-enough"},
    };
    EXPECT_EQ(line.compose("row", fields, 0),
              R"({"event":"row","ms":0,"nested":{"[redacted]":["x [redacted] y","ask-meABCDEFGHIJKLMNOPQR"]},)"
              R"("other":"not-ours-but-long-enough","short":"short sk-abc",)"
              R"("text":"export KORVANTA_OPENAI_API_KEY=[redacted]; echo [redacted]"})");
}

TEST(DriveLine, MillisecondsRoundHalvesAwayFromZero) {
    struct Case {
        double seconds;
        std::int64_t ms;
    };
    const Case cases[] = {{0, 0}, {0.0004, 0}, {0.0005, 1}, {1.2345, 1235}, {-0.0005, -1}, {1e300, 9200000000000000000}};
    for (const Case& c : cases) {
        EXPECT_EQ(DriveLine::milliseconds(c.seconds), c.ms) << c.seconds;
    }
}

TEST(DriveLine, LongTextsAreCutByCharacters) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string cut;
    };
    const std::string e = "e\xcc\x81"; // e and a combining acute: one character
    const Case cases[] = {
        {std::string(301, 'x'), 300, std::string(300, 'x') + "\u2026"},
        {std::string(300, 'x'), 300, std::string(300, 'x')},
        {e + e + e, 2, e + e + "\u2026"},
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "ab", 1, "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\u2026"},
        {"a\xff" "bc", 2, "a\xef\xbf\xbd\u2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriveLine::cut(c.text, c.limit), c.cut) << c.text;
    }
}
