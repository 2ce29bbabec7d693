/*
 * Checks how a model's listed parameters become answers about what it can draw, and how a render
 * request is held against them before it is sent. Small JSON texts are parsed into
 * OpenRouterCapabilities, which is then questioned directly or passed to HTTPImageGen::check. The
 * listing tests pick a model out of a whole response body, and the last test covers Base64 in both
 * directions. Nothing here uses the network.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Generator/Base64.hpp"
#include "core/Generator/HTTPImageGen.hpp"
#include "core/Generator/OpenRouterCapabilities.hpp"

namespace korvanta {
namespace {

// Takes just the parameters object, without the model entry around it. Text that isn't JSON throws
// and fails the test.
OpenRouterCapabilities from(const std::string& parameters) {
    return OpenRouterCapabilities::fromParameters(nlohmann::json::parse(parameters));
}

// With no output_format listed a model counts as drawing raster images, while transparency needs a
// background parameter to be listed.
TEST(OpenRouterCapabilities, ReadsParametersAndAnswersQuestions) {
    struct Case {
        const char* name;
        OpenRouterCapabilities capabilities;
        bool raster;
        bool transparency;
        std::optional<std::string> resolution;
    };
    // A list of formats without a raster one, even an empty list, means no raster images. A
    // background enum must name "transparent", but a background of another type is enough by
    // itself. The resolution isn't simply the first or largest listed: 1K comes before 1.5K and
    // 2K, 1.5K before 2K and 4K, and 768 before 512 and 4K. A value such as 8K yields none.
    const std::vector<Case> cases = {
        {"nothing listed", OpenRouterCapabilities::fromEntry(nlohmann::json::parse(R"({"id":"a"})")), true, false, std::nullopt},
        {"names instead of an object",
         OpenRouterCapabilities::fromEntry(nlohmann::json::parse(R"({"supported_parameters":["background"]})")), true,
         false, std::nullopt},
        {"background enum without values", from(R"({"background":{"type":"enum"}})"), true, false, std::nullopt},
        {"background of another type", from(R"({"background":{"type":"boolean"}})"), true, true, std::nullopt},
        {"background with transparent", from(R"({"background":{"type":"enum","values":["transparent"]}})"), true, true,
         std::nullopt},
        {"vector only", from(R"({"output_format":{"type":"enum","values":["svg"]}})"), false, false, std::nullopt},
        {"vector and webp", from(R"({"output_format":{"type":"enum","values":["svg","webp"]}})"), true, false, std::nullopt},
        {"empty formats", from(R"({"output_format":{"type":"enum","values":[]}})"), false, false, std::nullopt},
        {"resolutions", from(R"({"resolution":{"type":"enum","values":["4K","2K","1.5K"]}})"), true, false, "1.5K"},
        {"1K preferred", from(R"({"resolution":{"type":"enum","values":["2K","1K","1.5K"]}})"), true, false, "1K"},
        {"outside the table", from(R"({"resolution":{"type":"enum","values":["8K"]}})"), true, false, std::nullopt},
        {"768 before 512", from(R"({"resolution":{"type":"enum","values":["512","768","4K"]}})"), true, false, "768"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.capabilities.drawsRaster(), c.raster) << c.name;
        EXPECT_EQ(c.capabilities.drawsTransparency(), c.transparency) << c.name;
        EXPECT_EQ(c.capabilities.resolution(), c.resolution) << c.name;
    }
    const auto nothing = cases[0].capabilities;
    // Without a value, accepts() asks only whether the parameter is listed at all.
    EXPECT_FALSE(nothing.accepts("quality", std::nullopt));
    const auto background = from(R"({"background":{"type":"enum"}})");
    // An enum that lists no values is still a known parameter, but no value passes for it.
    EXPECT_FALSE(background.accepts("background", "transparent"));
    EXPECT_TRUE(background.accepts("background", std::nullopt));
    const auto quality = from(R"({"quality":{"type":"enum","values":["low","high"]},"seed":{"type":"integer"}})");
    EXPECT_TRUE(quality.accepts("quality", "high"));
    EXPECT_FALSE(quality.accepts("quality", "medium"));
    // Only enums restrict the value. The seed is an integer parameter, so even this text is
    // accepted.
    EXPECT_TRUE(quality.accepts("seed", "anything"));
}

TEST(OpenRouterCapabilities, RangesAndThePreflightCheck) {
    // A missing max leaves the range open upwards, stored as the largest 64-bit integer.
    const auto open = from(R"({"input_references":{"type":"range","min":2}})");
    EXPECT_EQ(open.ranges.at("input_references"),
              (OpenRouterCapabilities::Range{2, std::numeric_limits<std::int64_t>::max()}));
    // A range whose min lies above its max is dropped as a whole, so nothing is limited by it.
    EXPECT_EQ(from(R"({"input_references":{"type":"range","min":5,"max":1}})").ranges.count("input_references"), 0u);
    // Fractions are cut off, so 1.9 becomes 1, and a number beyond 64 bits becomes the largest one
    // instead of overflowing.
    EXPECT_EQ(from(R"({"n":{"type":"range","min":1.9,"max":1e30}})").ranges.at("n"),
              (OpenRouterCapabilities::Range{1, std::numeric_limits<std::int64_t>::max()}));

    ImageRequest request;
    // Three references are what the limits below are measured against: a max of 2 is too small and
    // a min of 4 too large.
    request.refs = {"a.png", "b.png", "c.png"};
    // Turns the outcome of the check into text: the failure's description, or an empty string when
    // the request passes. Each failure must also be of the kind invalidRequest.
    auto text = [&](const OpenRouterCapabilities& capabilities) -> std::string {
        try {
            HTTPImageGen::check(request, "or/m", capabilities);
        } catch (const ImageFailure& failure) {
            EXPECT_EQ(failure.kind(), ImageFailure::Kind::invalidRequest);
            return failure.description();
        }
        return "";
    };
    EXPECT_EQ(text(from(R"({"input_references":{"type":"range","min":0,"max":2}})")),
              "or/m takes at most 2 reference images and this render has 3, the tile template included; pick another model");
    EXPECT_EQ(text(from(R"({"input_references":{"type":"range","min":4,"max":9}})")),
              "or/m needs at least 4 reference images and this render has 3");
    EXPECT_EQ(text(from(R"({"output_format":{"type":"enum","values":["svg"]}})")),
              "or/m draws vector images only, which Korvanta can't use; pick another model");
    // The reversed range was dropped on reading, so three references pass although its min is 5.
    EXPECT_EQ(text(from(R"({"input_references":{"type":"range","min":5,"max":1}})")), "");
}

// A listing is either an object with a data array or the bare array. The entry whose id is the
// number 7 must be skipped without spoiling the search for the one after it.
TEST(OpenRouterCapabilities, FindsModelsInEitherListingShape) {
    const std::string wrapped = R"({"data":[{"id":7},{"id":"a","supported_parameters":{"quality":{"type":"enum","values":["x"]}}}]})";
    const std::string bare = R"([{"id":"a","supported_parameters":{"quality":{"type":"enum","values":["x"]}}}])";
    // Stops the test on a miss, because the result is dereferenced below.
    ASSERT_TRUE(OpenRouterCapabilities::find("a", wrapped).has_value());
    EXPECT_EQ(OpenRouterCapabilities::find("a", wrapped), OpenRouterCapabilities::find("a", bare));
    EXPECT_EQ(OpenRouterCapabilities::find("a", wrapped)->values.at("quality"), std::vector<std::string>{"x"});
    EXPECT_EQ(OpenRouterCapabilities::find("b", wrapped), std::nullopt);
    // Text that isn't JSON, a data member that isn't an array and items that aren't objects all
    // give an empty list and no exception.
    for (const char* body : {"", "nope", "{}", R"({"data":{}})", R"({"data":[1]})", "[1,2]", "\"x\""}) {
        EXPECT_TRUE(OpenRouterCapabilities::entries(body).empty()) << body;
    }
    // Built from values and ranges directly. The set of known fields is the union of both:
    // background from the first, n from the second.
    OpenRouterCapabilities made({{"background", {"transparent"}}}, {{"n", {1, 4}}});
    EXPECT_EQ(made.fields, (std::set<std::string>{"background", "n"}));
}

TEST(Base64, EncodesAndDecodesStrictly) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // Covers two, one and no padding signs. The bytes FF EF split into the six-bit values 63, 62
    // and 60, which shows that the alphabet uses "/" and "+".
    for (const Case& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xFF\xEF", "/+8="}}) {
        EXPECT_EQ(Base64::encode(c.plain), c.encoded);
        EXPECT_EQ(Base64::decode(c.encoded), c.plain);
    }
    // Each text breaks one strict rule: missing or surplus padding, a trailing newline, padding
    // before the end, two encodings in a row, or a sign outside the alphabet. None of them may
    // decode to a partial result.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm=v", "Zg==Zg==", "Zm9*"}) {
        EXPECT_EQ(Base64::decode(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace korvanta
