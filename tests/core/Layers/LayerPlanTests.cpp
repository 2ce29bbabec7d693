/*
 * Pins down how a layer plan is read from JSON and written back: what the reader accepts, what it
 * fills in, the exact text of its errors and what the writer leaves out. Tests build a small
 * document, often through withLayer or withDark, which keep the rest valid so that only the
 * inserted fragment decides the result. Expected failures go through readError, which turns the
 * thrown error into comparable text. Further tests cover colour parsing, the names of enum values
 * and the questions a plan answers about its dark mode.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Layers/LayerPlan.hpp"

using namespace korvanta;
using nlohmann::json;

namespace {

// Gives "(read)" when nothing is thrown, so an input that is accepted by mistake shows up as a
// text mismatch. Only ReadError is caught; another exception type escapes and fails the test.
std::string readError(std::string_view bytes) {
    try {
        LayerPlan::read(bytes);
    } catch (const LayerPlan::ReadError& error) {
        return error.description();
    }
    return "(read)";
}

// The fragment lands between the list brackets as raw JSON, so it can hold several layers parted
// by commas, or something that is no object at all, such as 3.
std::string withLayer(const std::string& layer) {
    return R"({"ground": {"keep": "k", "remove": "r"}, "dark": "dim", "layers": [)" + layer + "]}";
}

// The value is raw JSON, so a string has to bring its own quotes, as in R"("invert")".
std::string withDark(const std::string& dark) {
    return R"({"ground": {"keep": "k", "remove": "r"}, "dark": )" + dark + R"(, "layers": []})";
}

} // namespace

TEST(LayerPlanTest, ColourParser) {
    auto colour = LayerPlan::Dark::rgb("#1c1c1e");
    ASSERT_TRUE(colour.has_value());
    // 0x1c is 28 and 0x1e is 30. The comparison is exact, so the parser has to give the same float
    // as dividing the byte by 255.
    EXPECT_EQ((*colour)[0], 28.0f / 255.0f);
    EXPECT_EQ((*colour)[1], 28.0f / 255.0f);
    EXPECT_EQ((*colour)[2], 30.0f / 255.0f);
    EXPECT_EQ(LayerPlan::Dark::rgb("#FFFFFF"), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(LayerPlan::Dark::rgb("#000000"), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    // Several of these are seven characters long like a valid colour, so a length check alone is
    // not enough; the signed and spaced ones would pass number parsers that accept a sign or skip
    // blanks. The last literal is split because a hex escape would otherwise swallow the digits
    // after it.
    for (const char* bad : {"#fff", "1c1c1e", "#1c1c1e ", " #1c1c1", "#1c1c1g", "#+1c1c1", "#-1c1c1", "#1c 1c1",
                            "", "#", "#1c1c1e1", "\xEF\xBC\x83" "1c1c1e"}) {
        EXPECT_FALSE(LayerPlan::Dark::rgb(bad).has_value()) << bad;
    }
}

TEST(LayerPlanTest, RawValues) {
    // The loop only proves that the two directions agree. The literals below fix the words
    // themselves, which are part of the file format.
    for (auto key : LayerPlan::allKeys) {
        EXPECT_EQ(LayerPlan::keyNamed(LayerPlan::rawValue(key)), key);
    }
    EXPECT_EQ(LayerPlan::rawValue(LayerPlan::Key::magenta), "magenta");
    EXPECT_EQ(LayerPlan::rawValue(LayerPlan::Key::black), "black");
    EXPECT_EQ(LayerPlan::rawValue(LayerPlan::Key::clear), "clear");
    EXPECT_EQ(LayerPlan::rawValue(LayerPlan::Layer::Only::light), "light");
    EXPECT_EQ(LayerPlan::rawValue(LayerPlan::Layer::Only::dark), "dark");
    EXPECT_EQ(LayerPlan::onlyNamed("dark"), LayerPlan::Layer::Only::dark);
    EXPECT_FALSE(LayerPlan::keyNamed("Magenta").has_value());
    EXPECT_FALSE(LayerPlan::onlyNamed("both").has_value());
}

TEST(LayerPlanTest, ReadsDefaultsAndWritesOnlyWhatIsSet) {
    // soft is given as false and key is not given at all, so the written form can show how each is
    // treated.
    auto plan = LayerPlan::read(withLayer(R"({"name": "sun", "what": "the sun", "hero": true, "soft": false})"));
    ASSERT_EQ(plan.layers.size(), 1u);
    const auto& layer = plan.layers[0];
    EXPECT_EQ(layer.key, LayerPlan::Key::magenta);
    EXPECT_TRUE(layer.hero);
    EXPECT_FALSE(layer.soft);
    EXPECT_FALSE(layer.box.has_value());
    EXPECT_TRUE(plan.checks.empty());

    json written = plan.toJSON();
    // The default key is written out although the input had none, while the false flag is dropped
    // although the input had it.
    EXPECT_EQ(written["layers"][0], (json{{"name", "sun"}, {"what", "the sun"}, {"key", "magenta"}, {"hero", true}}));
    EXPECT_FALSE(written.contains("checks"));
    EXPECT_FALSE(written.contains("consent"));
    EXPECT_EQ(written["dark"], "dim");
}

TEST(LayerPlanTest, RoundTripOfEveryField) {
    // Layers are filled by position, ending with the dark copy and then the mode limit, so the
    // order of the members in Layer matters here. Together the five layers use each key, both mode
    // limits and the tone, draw, pick and invert copies.
    LayerPlan plan{
        {"a blue sky", "the sun and the hill"},
        LayerPlan::Dark::describe("a starry night"),
        {
            {"hill", "the green hill", "the trees", "its shadow", LayerPlan::Key::black,
             LayerPlan::Box{0, 512, 1024, 1024}, true, true, true, true, LayerPlan::Layer::DarkCopy::tone("#102030"),
             std::nullopt},
            {"moon", "the moon", std::nullopt, std::nullopt, LayerPlan::Key::clear, LayerPlan::Box{1, 2, 3, 4}, false,
             false, false, false, std::nullopt, LayerPlan::Layer::Only::dark},
            {"cloud", "a cloud", std::nullopt, std::nullopt, LayerPlan::Key::magenta, std::nullopt, false, false,
             false, false, LayerPlan::Layer::DarkCopy::draw("a cloud in moonlight"), LayerPlan::Layer::Only::light},
            {"star", "a star", {}, {}, LayerPlan::Key::magenta, {}, false, false, false, false,
             LayerPlan::Layer::DarkCopy::pick(), {}},
            {"sea", "the sea", {}, {}, LayerPlan::Key::magenta, {}, false, false, false, false,
             LayerPlan::Layer::DarkCopy::invert(), {}},
        },
        {"the hill keeps its curve"},
        "yes, the moon only at night",
    };
    std::string text = plan.encoded();
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(LayerPlan::read(text), plan);

    json written = plan.toJSON();
    // The json library turns a braced list of pairs that start with a string into an object, and a
    // plain list like the box below into an array.
    EXPECT_EQ(written["dark"], (json{{"keep", "a starry night"}}));
    EXPECT_EQ(written["layers"][0]["box"], (json{0, 512, 1024, 1024}));
    EXPECT_EQ(written["layers"][0]["dark"], (json{{"tone", "#102030"}}));
    EXPECT_EQ(written["layers"][2]["dark"], (json{{"draw", "a cloud in moonlight"}}));
    EXPECT_EQ(written["layers"][3]["dark"], "pick");
    EXPECT_EQ(written["layers"][4]["dark"], "invert");
    EXPECT_EQ(written["layers"][1]["only"], "dark");

    // The plan above already uses describe; these are further kinds of dark ground, each put into
    // a fresh copy of the full plan.
    for (auto dark : {LayerPlan::Dark::generate(), LayerPlan::Dark::dim(), LayerPlan::Dark::invert(),
                      LayerPlan::Dark::tone("#1c1c1e")}) {
        LayerPlan other = plan;
        other.dark = dark;
        EXPECT_EQ(LayerPlan::read(other.encoded()), other);
    }
}

TEST(LayerPlanTest, DarkReading) {
    EXPECT_EQ(LayerPlan::read(withDark(R"({"keep": "night"})")).dark, LayerPlan::Dark::describe("night"));
    // keep wins when tone is present too.
    EXPECT_EQ(LayerPlan::read(withDark(R"({"keep": "night", "tone": "#000000"})")).dark,
              LayerPlan::Dark::describe("night"));
    // The reader keeps the tone text as it stands, without parsing it as a colour, and ignores the
    // unknown key.
    EXPECT_EQ(LayerPlan::read(withDark(R"({"tone": "not a colour", "x": 1})")).dark,
              LayerPlan::Dark::tone("not a colour"));
    EXPECT_EQ(LayerPlan::read(withDark(R"("invert")")).dark, LayerPlan::Dark::invert());
    // keep is valid only as an object key, not as a bare word. The error repeats the word, so an
    // empty one leaves a trailing space.
    EXPECT_EQ(readError(withDark(R"("keep")")), "dark keep");
    EXPECT_EQ(readError(withDark(R"("")")), "dark ");

    auto copy = LayerPlan::read(withLayer(R"({"name": "a", "what": "w", "dark": {"draw": "d", "tone": "#000000"}})"));
    EXPECT_EQ(copy.layers[0].dark, LayerPlan::Layer::DarkCopy::draw("d"));
    // dim is a choice for the whole plan but not for a single layer.
    EXPECT_EQ(readError(withLayer(R"({"name": "a", "what": "w", "dark": "dim"})")), "dark dim");
}

// The two drawn kinds are the ones for which LayerPrompts::darkGround returns a prompt; for the
// other three it returns nothing.
TEST(LayerPlanTest, Drawn) {
    EXPECT_TRUE(LayerPlan::Dark::generate().drawn());
    EXPECT_TRUE(LayerPlan::Dark::describe("x").drawn());
    EXPECT_FALSE(LayerPlan::Dark::dim().drawn());
    EXPECT_FALSE(LayerPlan::Dark::invert().drawn());
    EXPECT_FALSE(LayerPlan::Dark::tone("#000000").drawn());
}

TEST(LayerPlanTest, DiffersByMode) {
    auto plan = LayerPlan::read(withLayer(R"({"name": "a", "what": "w", "dark": "invert"}, {"name": "b", "what": "w"})"));
    EXPECT_FALSE(plan.differsByMode());
    plan.layers[1].only = LayerPlan::Layer::Only::light;
    EXPECT_TRUE(plan.layers[1].differsByMode());
    EXPECT_TRUE(plan.differsByMode());
    // Cleared so that the drawn copy on the first layer is the only thing left that can make the
    // modes differ. Inverting or toning a layer does not count.
    plan.layers[1].only.reset();
    plan.layers[0].dark = LayerPlan::Layer::DarkCopy::draw("words");
    EXPECT_TRUE(plan.differsByMode());
    plan.layers[0].dark = LayerPlan::Layer::DarkCopy::tone("#000000");
    EXPECT_FALSE(plan.differsByMode());
}

TEST(LayerPlanTest, Boxes) {
    // The box is returned by value, so it is copied before the temporary plan is destroyed.
    auto box = [](const std::string& text) {
        return LayerPlan::read(withLayer(R"({"name": "a", "what": "w", "box": )" + text + "}")).layers[0].box;
    };
    EXPECT_EQ(box("[0, 0, 1024, 1024]"), (LayerPlan::Box{0, 0, 1024, 1024}));
    // Whole values in decimal or exponent form are accepted. The order of the corners is not
    // checked: here y1 is -4, below y0 at 2.
    EXPECT_EQ(box("[1.0, 2e0, 30.0, -4]"), (LayerPlan::Box{1, 2, 30, -4}));
    EXPECT_EQ(box("[0, 0, 9223372036854775807, -9223372036854775808]"),
              (LayerPlan::Box{0, 0, INT64_MAX, INT64_MIN}));

    auto boxError = [](const std::string& text) {
        return readError(withLayer(R"({"name": "a", "what": "w", "box": )" + text + "}"));
    };
    EXPECT_EQ(boxError("[0, 0, 10.5, 10]"), "box values are whole numbers");
    // The wrong count is not reported, because the check for whole numbers comes first.
    EXPECT_EQ(boxError("[0, 0, 1, 2, 3, 4.5]"), "box values are whole numbers");
    EXPECT_EQ(boxError("[0, 0, true, 10]"), "box values are whole numbers");
    // This is one above INT64_MAX and must be refused, not wrapped to a negative number. The next
    // value is whole as well, but also beyond 64 bits.
    EXPECT_EQ(boxError("[0, 0, 9223372036854775808, 10]"), "box values are whole numbers");
    EXPECT_EQ(boxError("[0, 0, 1e19, 10]"), "box values are whole numbers");
    EXPECT_EQ(boxError("[0, 0, 10]"), "a box is [x0, y0, x1, y1]");
    EXPECT_EQ(boxError("[0, 0, 10, 10, 20]"), "a box is [x0, y0, x1, y1]");
    EXPECT_EQ(boxError("[]"), "a box is [x0, y0, x1, y1]");
}

TEST(LayerPlanTest, ReadFailures) {
    const std::string ground = R"("ground": {"keep": "k", "remove": "r"})";
    struct Case {
        std::string bytes;
        std::string error;
    };
    // Errors name the path to the value, with list indexes from zero. An empty dark object is
    // reported as a missing tone, because tone is what the reader needs once keep is absent.
    const Case cases[] = {
        {"not json", "the plan is not valid JSON"},
        {"[]", "the plan is not a JSON object"},
        {R"({"dark": "dim", "layers": []})", "ground is missing"},
        {"{" + ground + R"(, "layers": []})", "dark is missing"},
        {"{" + ground + R"(, "dark": "dim"})", "layers is missing"},
        {"{" + ground + R"(, "dark": "dim", "layers": {}})", "layers is not a list"},
        {"{" + ground + R"(, "dark": 3, "layers": []})", "dark is not a string or an object"},
        {"{" + ground + R"(, "dark": {}, "layers": []})", "dark.tone is missing"},
        {withLayer(R"({"what": "w"})"), "layers[0].name is missing"},
        {withLayer(R"({"name": "a", "what": 1})"), "layers[0].what is not a string"},
        {withLayer(R"({"name": "a", "what": "w", "key": "blue"})"), "layers[0].key \"blue\" is not magenta, black or clear"},
        {withLayer(R"({"name": "a", "what": "w", "only": "never"})"), "layers[0].only \"never\" is not light or dark"},
        {withLayer(R"({"name": "a", "what": "w", "soft": 1})"), "layers[0].soft is not true or false"},
        {withLayer(R"({"name": "a", "what": "w", "dark": {}})"), "layers[0].dark.tone is missing"},
        {withLayer(R"(3)"), "layers[0] is not an object"},
        {"{" + ground + R"(, "dark": "dim", "layers": [], "checks": [1]})", "checks[0] is not a string"},
        {"{" + ground + R"(, "dark": "dim", "layers": [], "consent": 2})", "consent is not a string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readError(c.bytes), c.error) << c.bytes;
    }
    // Null reads as absent where a key is optional.
    auto plan = LayerPlan::read("{" + ground +
                                R"(, "dark": "dim", "checks": null, "consent": null, "layers": [{"name": "a", "what": "w", "key": null, "box": null, "soft": null, "dark": null, "only": null}]})");
    // Comparing with a default Layer also proves that the reader's fallback values match the
    // defaults of the struct.
    LayerPlan::Layer expected;
    expected.name = "a";
    expected.what = "w";
    EXPECT_EQ(plan.layers[0], expected);
    EXPECT_FALSE(plan.consent.has_value());
}
