#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/AtomicFile.hpp"
#include "core/Base/JSONDecode.hpp"
#include "core/Base/OpenFolder.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/StoreError.hpp"

using namespace korvanta;
using namespace std::chrono;
namespace fs = std::filesystem;

TEST(StateCoding, FormatDropsTheFraction) {
    Date date = Date{} + milliseconds(999);
    EXPECT_EQ(StateCoding::formatDate(date), "1970-01-01T00:00:00Z");
    EXPECT_EQ(StateCoding::wholeSeconds(date), Date{});
    // Before 1970 the floor still goes down.
    EXPECT_EQ(StateCoding::formatDate(Date{} - milliseconds(1)), "1969-12-31T23:59:59Z");
}

TEST(StateCoding, ParseTable) {
    struct Case {
        const char* text;
        std::optional<long long> millis;
    };
    const Case cases[] = {
        {"2025-03-04T05:06:07Z", 1741064767000LL},
        {"2025-03-04T05:06:07.250Z", 1741064767250LL},
        {"2025-03-04", std::nullopt},
        {"", std::nullopt},
        {"2025-03-04T05:06:07", std::nullopt},
        {"2025-03-04T05:06:07+01:00", std::nullopt},
        {"2025-02-30T05:06:07Z", std::nullopt},
        {"2025-03-04T24:06:07Z", std::nullopt},
        {"2025-03-04T05:06:07.Z", std::nullopt},
        {"2025-03-04T05:06:07Zx", std::nullopt},
        // Beyond what a date holds: refused, not overflowed.
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"1600-01-01T00:00:00Z", std::nullopt},
        {"2250-01-01T00:00:00Z", 8835955200000LL},
    };
    for (const auto& c : cases) {
        auto parsed = StateCoding::parseDate(c.text);
        if (!c.millis) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        } else {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(duration_cast<milliseconds>(parsed->time_since_epoch()).count(), *c.millis) << c.text;
        }
    }
}

TEST(StateCoding, ParseInternetDateTable) {
    struct Case {
        const char* text;
        std::optional<long long> millis;
    };
    const Case cases[] = {
        {"2025-03-04T05:06:07Z", 1741064767000LL},
        {"2025-03-04T05:06:07.250Z", 1741064767250LL},
        {"2025-03-04T06:06:07+01:00", 1741064767000LL},
        {"2025-03-04T00:36:07.5-04:30", 1741064767500LL},
        {"2025-03-04T05:06:07+00:00", 1741064767000LL},
        // A leap second is the first second of the next minute.
        {"2016-12-31T23:59:60Z", 1483228800000LL},
        {"2025-03-04T05:06:61Z", std::nullopt},
        {"2025-03-04T05:06:07", std::nullopt},
        {"2025-03-04T05:06:07+01", std::nullopt},
        {"2025-03-04T05:06:07+0100", std::nullopt},
        {"2025-03-04T05:06:07+24:00", std::nullopt},
        {"2025-03-04T05:06:07+01:60", std::nullopt},
        {"2025-03-04T05:06:07+01:00Z", std::nullopt},
        {"2025-02-30T05:06:07Z", std::nullopt},
        {"tomorrow", std::nullopt},
        // Beyond what a date holds once the offset is taken off: refused, not overflowed.
        {"4052-03-03T13:00:00.5+01:00", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = StateCoding::parseInternetDate(c.text);
        if (!c.millis) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        } else {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(duration_cast<milliseconds>(parsed->time_since_epoch()).count(), *c.millis) << c.text;
        }
    }
}

TEST(StateCoding, EncodeSortsKeysKeepsSlashesAndEndsWithOneLineFeed) {
    nlohmann::json value = {{"zeta", "a/b"}, {"alpha", 1}, {"mid", {{"b", true}, {"a", nullptr}}}};
    std::string text = StateCoding::encode(value);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text[text.size() - 2], '\n');
    EXPECT_NE(text.find("\"a/b\""), std::string::npos);
    EXPECT_LT(text.find("\"alpha\""), text.find("\"mid\""));
    EXPECT_LT(text.find("\"mid\""), text.find("\"zeta\""));
    EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
}

TEST(StateCoding, DecodingABadDateNamesIt) {
    auto json = nlohmann::json::parse(R"({"created":"2025-03-04"})");
    try {
        JSONDecode::date(json, "created");
        FAIL();
    } catch (const JSONDecode::Error& error) {
        EXPECT_NE(std::string(error.what()).find("Not an ISO 8601 date: 2025-03-04"), std::string::npos);
    }
    auto number = nlohmann::json::parse(R"({"created":12})");
    EXPECT_THROW(JSONDecode::date(number, "created"), JSONDecode::Error);
}

TEST(StateCoding, DatesFromSecondsMustBeFiniteAndInRange) {
    EXPECT_FALSE(StateCoding::dateFromSeconds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(StateCoding::dateFromSeconds(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(StateCoding::dateFromSeconds(1e300));
    ASSERT_TRUE(StateCoding::dateFromSeconds(1.5));
    EXPECT_EQ(duration_cast<milliseconds>(StateCoding::dateFromSeconds(1.5)->time_since_epoch()).count(), 1500);
}

TEST(StoreErrorTest, EqualityAndNewerSchemaMessage) {
    EXPECT_EQ(StoreError::io("x"), StoreError::io("x"));
    EXPECT_FALSE(StoreError::io("x") == StoreError::notFound("x"));
    EXPECT_EQ(StoreError::newerSchema(3).message(),
              "This project was written by a newer korvanta (schema 3; this build reads 1). Update korvanta.");
}

TEST(AtomicFileTest, WriteIntoMissingFolderFailsWithErrno2AndLeavesNothing) {
    test::TempDir dir;
    try {
        AtomicFile::write("x", dir / "missing" / "file.json");
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::io);
        EXPECT_EQ(error.message().rfind("Cannot create " + (dir / "missing").string() + "/.file.json.", 0), 0u);
        EXPECT_NE(error.message().find(".tmp (No such file or directory, errno 2)"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AtomicFileTest, WriteReplacesWholeAndLeavesNoTemporary) {
    test::TempDir dir;
    AtomicFile::write("old", dir / "a.json");
    AtomicFile::write("", dir / "a.json");
    EXPECT_EQ(test::readFile(dir / "a.json"), "");
    AtomicFile::write("new", dir / "a.json");
    EXPECT_EQ(test::readFile(dir / "a.json"), "new");
    int entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFileTest, MoveWithinAndAcrossVolumes) {
    test::TempDir dir;
    test::writeFile(dir / "src", "data");
    AtomicFile::move(dir / "src", dir / "dst");
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(test::readFile(dir / "dst"), "data");

    // /dev/shm is a tmpfs on most machines; skip where it is the same device.
    struct stat a {}, b {};
    if (::stat("/dev/shm", &b) != 0 || ::stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second volume";
    }
    fs::path other = fs::path("/dev/shm") / ("korvanta-move-" + std::to_string(::getpid()));
    fs::create_directories(other);
    AtomicFile::move(dir / "dst", other / "moved");
    EXPECT_EQ(test::readFile(other / "moved"), "data");
    EXPECT_FALSE(fs::exists(dir / "dst"));
    int entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(other)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    fs::remove_all(other);
}

TEST(AtomicFileTest, PlacingLeavesTheSourceAndNeverPlacesALink) {
    test::TempDir dir;
    test::writeFile(dir / "render.png", "data");
    fs::create_directories(dir / "into");
    OpenFolder into = OpenFolder::open(dir.path(), "into");
    auto place = [&](const fs::path& source, const std::string& name) {
        AtomicFile::placeAt(source, into, name, dir / "into" / name);
    };
    // On one volume the file gets a second name.
    place(dir / "render.png", "a.png");
    EXPECT_EQ(test::readFile(dir / "into/a.png"), "data");
    EXPECT_EQ(fs::hard_link_count(dir / "render.png"), 2u);
    // A link at the source is read through: its content lands, never the link.
    fs::create_symlink(dir / "render.png", dir / "link.png");
    place(dir / "link.png", "b.png");
    EXPECT_FALSE(fs::is_symlink(dir / "into/b.png"));
    EXPECT_EQ(test::readFile(dir / "into/b.png"), "data");
    EXPECT_EQ(fs::hard_link_count(dir / "into/b.png"), 1u);

    // Where no hard link reaches (another volume) the content is copied; a copy that fails (a
    // full disk) leaves no temporary file.
    AtomicFile::link = [](int, const char*, int, const char*, int) {
        errno = EXDEV;
        return -1;
    };
    place(dir / "render.png", "c.png");
    EXPECT_EQ(test::readFile(dir / "into/c.png"), "data");
    EXPECT_EQ(fs::hard_link_count(dir / "into/c.png"), 1u);
    AtomicFile::writeBytes = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    std::string message;
    try {
        place(dir / "render.png", "d.png");
    } catch (const StoreError& error) {
        message = error.message();
    }
    AtomicFile::link = ::linkat;
    AtomicFile::writeBytes = ::write;
    EXPECT_EQ(message.rfind("Cannot copy " + (dir / "render.png").string() + " to ", 0), 0u) << message;
    EXPECT_NE(message.find("(No space left on device, errno 28)"), std::string::npos) << message;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "into")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(test::readFile(dir / "render.png"), "data");
}
