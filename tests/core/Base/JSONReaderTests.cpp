#include <gtest/gtest.h>

#include <string>

#include "JSONTrees.hpp"
#include "core/Base/JSONDecode.hpp"
#include "core/Base/JSONReader.hpp"
#include "core/Base/StateCoding.hpp"

using namespace korvanta;
using json = nlohmann::json;

namespace {

const char* const iconRecord = R"({
  "archived": false,
  "by": "claude-code",
  "chat": {},
  "chatHistory": {"s1": ["a", "b"]},
  "created": "2026-12-15T22:16:15Z",
  "favorite": true,
  "fixAttempts": null,
  "fixes": null,
  "generator": {
    "model": "m",
    "tool": "t"
  },
  "image": {
    "alpha": true,
    "height": 1024,
    "width": 1024
  },
  "mode": "generate",
  "parent": null,
  "prompt": "A \"sunny\" mark\nwith a slash \/ and a tab\t",
  "refs": [],
  "schema": 1,
  "slug": "sun",
  "title": "Grüße 🎨"
}
)";

} // namespace

TEST(JSONReader, ReadsWhatTheFullParserReadsValueForValue) {
    const std::string cases[] = {
        iconRecord,
        R"({"b": 1, "a": 2, "c": {"z": [], "y": {}}})",
        R"({"a": 1, "a": 2})",
        R"([1, -1, 0, -0, 1.5, 1e3, -2.5E-3, 0.0, 18446744073709551615, -9223372036854775808])",
        R"("caf\u00e9 \u20AC \u0041 \"q\" \\ \/ \b\f\n\r\t")",
        std::string("\"nul \\u0000 and del \x7f\""),
        " \t\r\n{} \n",
        "[[], {}, [[]], {\"\": \"\"}]",
        "true",
        "false",
        "null",
        "\"\xF4\x8F\xBF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xC2\x80\"",
    };
    for (const auto& text : cases) {
        auto read = JSONReader::read(text);
        ASSERT_TRUE(read) << text;
        EXPECT_TRUE(test::sameJSONTree(*read, json::parse(text))) << text << "\nread: " << read->dump();
    }
}

// What the reader gives up on, the full parser takes: accepted or rejected, StateCoding::parse
// answers as the full parser alone would, with its error text.
TEST(JSONReader, LeavesTheRestToTheFullParser) {
    const std::string cases[] = {
        // Accepted by the full parser.
        R"("\ud83c\udfa8")",
        "\xEF\xBB\xBF{}",
        "18446744073709551616",
        "-9223372036854775809",
        "1e-400",
        std::string(300, '[') + std::string(300, ']'),
        // Rejected.
        "",
        "   ",
        R"({"a": 1,})",
        "[1,]",
        "[1 2]",
        R"({"a" 1})",
        "{1: 2}",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e400",
        "tru",
        "nul",
        "{} x",
        "\"\x01\"",
        "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE2\x82\"",
        "\"abc",
        R"("\u12")",
        R"("\u+123")",
        R"("\u0x12")",
        R"("\x")",
        R"("\udc00")",
        "/* note */ {}",
        std::string("[1]\0", 4),
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(JSONReader::read(text)) << text;
        json full = json::parse(text, nullptr, false);
        if (!full.is_discarded()) {
            EXPECT_TRUE(test::sameJSONTree(StateCoding::parse(text), full)) << text;
            continue;
        }
        std::string expected;
        try {
            (void)json::parse(text);
        } catch (const json::exception& error) {
            expected = std::string("The data isn't valid JSON: ") + error.what();
        }
        try {
            (void)StateCoding::parse(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const JSONDecode::Error& error) {
            EXPECT_EQ(error.what(), expected) << text;
        }
    }
}
