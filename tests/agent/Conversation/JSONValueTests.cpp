#include <gtest/gtest.h>

#include <string>

#include "agent/Conversation/JSONValue.hpp"

using korvanta::agent::JSONValue;
using Kind = JSONValue::Kind;

namespace {

JSONValue parse(const std::string& text) { return JSONValue(nlohmann::json::parse(text)); }

} // namespace

TEST(JSONValueTests, ConversionKeepsBooleansIntegersAndDoublesApart) {
    struct Case {
        const char* text;
        Kind kind;
    };
    const Case cases[] = {
        {"true", Kind::bool_},          {"false", Kind::bool_},   {"1", Kind::int_},
        {"-7", Kind::int_},             {"1.0", Kind::double_},   {"1.5", Kind::double_},
        {"1e3", Kind::double_},         {"\"3\"", Kind::string},  {"[]", Kind::array},
        {"{}", Kind::object},           {"null", Kind::null},
        // Beyond the signed 64-bit range an unsigned number is kept as a double.
        {"18446744073709551615", Kind::double_},
        {"9223372036854775807", Kind::int_},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text).kind(), c.kind) << c.text;
    }
    EXPECT_EQ(parse("true"), JSONValue(true));
    EXPECT_NE(parse("true"), JSONValue(1));
    EXPECT_EQ(parse("1"), JSONValue(1));
    EXPECT_EQ(parse("1.5"), JSONValue(1.5));
}

TEST(JSONValueTests, IntAccessorReadsWholeDoublesInRangeOnly) {
    EXPECT_EQ(JSONValue(3.0).int_(), 3);
    EXPECT_EQ(JSONValue(7).int_(), 7);
    EXPECT_EQ(JSONValue(-9223372036854775808.0).int_(), INT64_MIN);
    EXPECT_FALSE(JSONValue(2.5).int_());
    EXPECT_FALSE(JSONValue(1e19).int_());
    EXPECT_FALSE(JSONValue(9223372036854775808.0).int_());
    EXPECT_FALSE(JSONValue(std::nan("")).int_());
    EXPECT_FALSE(JSONValue(INFINITY).int_());
    EXPECT_FALSE(JSONValue("3").int_());
    EXPECT_FALSE(JSONValue(true).int_());
    EXPECT_FALSE(JSONValue(1).bool_());
    EXPECT_FALSE(JSONValue(1).string());
}

TEST(JSONValueTests, EqualityByCaseAndPayload) {
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(parse(R"({"a":1,"b":[true,null]})"), parse(R"({"b":[true,null],"a":1})"));
    EXPECT_NE(parse("[1,2]"), parse("[2,1]"));
    EXPECT_NE(parse(R"({"a":1})"), parse(R"({"a":1.0})"));
    EXPECT_EQ(JSONValue(), JSONValue(nullptr));
    EXPECT_NE(JSONValue(""), JSONValue());
}

TEST(JSONValueTests, SubscriptOnlyOnObjects) {
    JSONValue object = parse(R"({"a":"x"})");
    ASSERT_NE(object["a"], nullptr);
    EXPECT_EQ(object["a"]->string(), "x");
    EXPECT_EQ(object["b"], nullptr);
    EXPECT_EQ(parse(R"(["a"])")["a"], nullptr);
    EXPECT_EQ(JSONValue("a")["a"], nullptr);
}

TEST(JSONValueTests, IsEmpty) {
    EXPECT_TRUE(JSONValue().isEmpty());
    EXPECT_TRUE(JSONValue("").isEmpty());
    EXPECT_TRUE(JSONValue(JSONValue::Array{}).isEmpty());
    EXPECT_TRUE(JSONValue(JSONValue::Object{}).isEmpty());
    EXPECT_FALSE(JSONValue(false).isEmpty());
    EXPECT_FALSE(JSONValue(0).isEmpty());
    EXPECT_FALSE(JSONValue(0.0).isEmpty());
    EXPECT_FALSE(JSONValue(" ").isEmpty());
}

TEST(JSONValueTests, PreferredString) {
    struct Case {
        const char* json;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"({"path":"/p","name":"n"})", "n"},
        {R"({"id":"","zeta":"z","n":4})", "z"},
        {R"({"b":"second","a":"first"})", "first"},
        {R"({"query":"q","text":"t","zzz":"a"})", "q"},
        {R"({"name":3,"title":" "})", " "},
        {R"({"inner":{"name":"deep"}})", std::nullopt},
        {R"("lonely")", std::nullopt},
        {R"(["name"])", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.json).preferredString(), c.expected) << c.json;
    }
}

TEST(JSONValueTests, SettingDestinationMarksObjectsOfAnArray) {
    JSONValue suggestions = parse(R"([{"type":"addRules"},{"destination":"session","x":1},5])");
    EXPECT_EQ(suggestions.settingDestination("localSettings"),
              parse(R"([{"type":"addRules","destination":"localSettings"},{"destination":"localSettings","x":1},5])"));
    JSONValue lone = parse(R"({"type":"addRules"})");
    EXPECT_EQ(lone.settingDestination("localSettings"), lone);
}

TEST(JSONValueTests, RenderedSortsKeysAndLeavesSlashesAlone) {
    EXPECT_EQ(JSONValue("a/b \"q\"").rendered(false), "a/b \"q\"");
    EXPECT_EQ(parse(R"({"b":1,"a":"x/y"})").rendered(false), R"({"a":"x/y","b":1})");
    EXPECT_EQ(parse(R"({"b":{"d":1,"c":2},"a":[]})").rendered(true),
              "{\n  \"a\": [],\n  \"b\": {\n    \"c\": 2,\n    \"d\": 1\n  }\n}");
    EXPECT_EQ(JSONValue().rendered(false), "null");
    EXPECT_EQ(JSONValue(true).rendered(true), "true");
    EXPECT_EQ(JSONValue(1).rendered(false), "1");
    EXPECT_EQ(JSONValue(1.0).rendered(false), "1.0");
    // Invalid UTF-8 inside a nested string is replaced, not a failure.
    JSONValue broken(JSONValue::Array{JSONValue(std::string("a\xff"))});
    EXPECT_EQ(broken.rendered(false), "[\"a\xEF\xBF\xBD\"]");
}

TEST(JSONValueTests, AnyRoundTripsThroughTheWriter) {
    JSONValue value = parse(R"({"a":[1,1.5,true,null,"s"],"b":{"c":-3}})");
    EXPECT_EQ(JSONValue(value.any()), value);
    EXPECT_TRUE(value.any()["a"][0].is_number_integer());
    EXPECT_TRUE(value.any()["a"][1].is_number_float());
    EXPECT_TRUE(value.any()["a"][2].is_boolean());
}

TEST(JSONValueTests, HostileNestingIsCutToNull) {
    const int depth = 100000;
    std::string text(depth, '[');
    text += std::string(depth, ']');
    JSONValue value = parse(text);
    int levels = 0;
    const JSONValue* cursor = &value;
    while (cursor->array() != nullptr && !cursor->array()->empty()) {
        cursor = &cursor->array()->front();
        ++levels;
    }
    EXPECT_EQ(levels, JSONValue::maxDepth);
    EXPECT_TRUE(cursor->isNull());
    EXPECT_FALSE(value.rendered(false).empty());
    EXPECT_EQ(value, value);
}
