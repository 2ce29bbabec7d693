/*
 * Checks that a box is decoded from JSON, or built by make, only from four integers that enclose
 * an area, while plain construction takes the numbers as they come. Texts from a table go through
 * fromJSON: an accepted one must come back unchanged from toJSON, and a refused one must throw a
 * JSON exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Layers/LayerBox.hpp"

using namespace korvanta;
using nlohmann::json;

TEST(LayerBoxTest, DecodesOnlyNonEmptyBoxesOfFourIntegers) {
    struct Case {
        const char* text;
        bool decodes;
    };
    // The last row guards against narrowing: -4294967296 cut to 32 bits becomes 0, and [0, 0, 1,
    // 2] would pass as a proper box.
    const Case cases[] = {
        {"[0, 0, 1024, 1024]", true},  {"[-50, -50, 100, 100]", true}, {"[2000, 0, 2100, 10]", true},
        {"[10, 10, 10, 20]", false},   {"[10, 20, 11, 20]", false},    {"[11, 0, 10, 5]", false},
        {"[1, 2, 3]", false},          {"[1, 2, 3, 4, 5]", false},     {"[]", false},
        {"[0, 0, 1.5, 2]", false},     {"[0, 0, \"1\", 2]", false},    {"[0, 0, true, 2]", false},
        {"{\"x0\": 0}", false},        {"7", false},                   {"null", false},
        {"[0, 0, 4294967296, 2]", false}, {"[-4294967296, 0, 1, 2]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        json value = json::parse(c.text);
        if (c.decodes) {
            LayerBox box = LayerBox::fromJSON(value);
            EXPECT_EQ(box.toJSON(), value);
        } else {
            try {
                LayerBox::fromJSON(value);
                ADD_FAILURE() << "decoded";
            } catch (const json::exception& error) {
                // Wrong types, counts and orders share one message, so a caller sees the expected
                // form whatever was wrong.
                EXPECT_NE(std::string(error.what()).find("a box is [x0, y0, x1, y1] with x1 > x0 and y1 > y0"),
                          std::string::npos);
            }
        }
    }
}

TEST(LayerBoxTest, DescriptionSizesAndPlainConstruction) {
    LayerBox box{96, 128, 928, 960};
    EXPECT_EQ(box.description(), "[96, 128, 928, 960]");
    EXPECT_EQ(box.width(), 832);
    EXPECT_EQ(box.height(), 832);
    EXPECT_EQ(box.values(), (std::vector<int>{96, 128, 928, 960}));
    // Both sides run backwards here, which make and fromJSON would refuse.
    EXPECT_EQ((LayerBox{-5, 3, -7, 2}).description(), "[-5, 3, -7, 2]");
    EXPECT_EQ(LayerBox::make({1, 2, 3, 4}), (LayerBox{1, 2, 3, 4}));
    EXPECT_FALSE(LayerBox::make({1, 2, 1, 4}).has_value());
    EXPECT_FALSE(LayerBox::make({1, 2, 3}).has_value());
}
