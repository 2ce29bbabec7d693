#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"
#include "app/Drive/PerfLine.hpp"
#include "tests/app/Support/GermanLocale.hpp"

using korvanta::app::PerfLine;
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

TEST(PerfLine, NumbersReadAsInTheCLocaleWithoutANegativeZero) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {1600, 0, "1600"},      {-0.0, 0, "0"},          {-0.4, 0, "0"},         {-0.004, 2, "0.00"},
        {-0.6, 0, "-1"},        {2.5, 0, "2"},           {3.5, 0, "4"},          {16.66666, 1, "16.7"},
        {0.125, 2, "0.12"},     {1.23456, 4, "1.2346"},  {1e6, 1, "1000000.0"},  {-12.375, 2, "-12.38"},
        {std::numeric_limits<double>::infinity(), 1, "inf"}, {std::nan(""), 1, "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PerfLine::fixed(c.value, c.decimals), c.text) << c.value;
        if (std::isfinite(c.value) && c.value != 0 && std::abs(c.value) >= 0.5 * std::pow(10, -c.decimals)) {
            char printed[64];
            std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
            EXPECT_EQ(PerfLine::fixed(c.value, c.decimals), printed) << c.value;
        }
    }
}

TEST(PerfLine, ACommaLocaleChangesNothing) {
    korvanta::test::GermanLocale german;
    if (!german.active()) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(PerfLine::fixed(1.25, 2), "1.25");
    EXPECT_EQ(PerfLine::fixed(-0.0, 1), "0.0");
}

TEST(PerfLine, LinesGoToOutputAndLogWithTheirPrefix) {
    TempDir dir;
    writeFile(dir / "perf.log", "an earlier run\n");
    ::chmod((dir / "perf.log").c_str(), 0644);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        PerfLine line((dir / "perf.log").string(), out);
        EXPECT_TRUE(line.hasLog());
        EXPECT_EQ(line.say("start scroll"), "PERF start scroll");
        line.say("done");
    }
    EXPECT_EQ(readStream(out), "PERF start scroll\nPERF done\n");
    EXPECT_EQ(readFile(dir / "perf.log"), "PERF start scroll\nPERF done\n");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "perf.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::fclose(out);
}

TEST(PerfLine, ALinkOrAMissingFolderLeavesOnlyTheOutput) {
    TempDir dir;
    writeFile(dir / "target", "kept\n");
    std::filesystem::create_symlink(dir / "target", dir / "link.log");
    for (const auto& path : {dir / "link.log", dir / "missing/perf.log"}) {
        std::FILE* out = std::tmpfile();
        {
            PerfLine line(path.string(), out);
            EXPECT_FALSE(line.hasLog()) << path;
            line.say("done");
        }
        EXPECT_EQ(readStream(out), "PERF done\n");
        std::fclose(out);
    }
    EXPECT_EQ(readFile(dir / "target"), "kept\n");
}
