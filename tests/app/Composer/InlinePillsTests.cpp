// A sent message's text read back with its pills for the user bubble.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Composer/InlinePills.hpp"

using namespace korvanta::app;
using Segment = InlinePills::Segment;

namespace {

Segment plain(std::string text) { return {std::move(text), {}}; }
Segment image(int number) { return {"Image #" + std::to_string(number), "photo"}; }
Segment icon(std::string title) { return {std::move(title), "app"}; }

TEST(InlinePills, PlaceholdersAndQuotedTitlesBecomePills) {
    struct Case {
        std::string text;
        std::vector<std::string> titles;
        std::vector<Segment> segments;
        std::vector<std::string> unnamed;
    };
    const std::vector<Case> cases = {
        {"make it like [Image #2] but warmer \"Sun\"", {"Sun", "Moon"},
         {plain("make it like "), image(2), plain(" but warmer "), icon("Sun")}, {"Moon"}},
        // A title quoted twice gives two pills; one that stands only bare stays text and is
        // named apart.
        {"\"Sun\" and \"Sun\" near Moon", {"Sun", "Moon"}, {icon("Sun"), plain(" and "), icon("Sun"), plain(" near Moon")},
         {"Moon"}},
        // Numbers 0 and of seven digits are no placeholders.
        {"[Image #0] [Image #1234567] [Image #999999]", {},
         {plain("[Image #0] [Image #1234567] "), image(999999)}, {}},
        // The title match starts first: the placeholder inside it is dropped.
        {"see \"Sky [Image #1]\" now", {"Sky [Image #1]"}, {plain("see "), icon("Sky [Image #1]"), plain(" now")}, {}},
        // No match at all: the text verbatim, Markdown and all, and every title unnamed, repeats
        // kept in order.
        {"**bold** _x_ <b>", {"Moon", "Sun", "Moon"}, {plain("**bold** _x_ <b>")}, {"Moon", "Sun", "Moon"}},
        {"[Image #3][Image #4]", {}, {image(3), image(4)}, {}},
    };
    for (const Case& c : cases) {
        auto content = InlinePills::text(c.text, c.titles);
        EXPECT_EQ(content.segments, c.segments) << c.text;
        EXPECT_EQ(content.unnamed, c.unnamed) << c.text;
    }
}

} // namespace
