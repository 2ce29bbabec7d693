/*
 * Checks BannerContent::of, which turns a banner from the tools model or from the .gitignore offer
 * into the plain values a view draws. The first two tests are tables that compare whole contents,
 * so a change to a single field fails its row. The last test feeds text that came from outside the
 * app and compares the cleaned result.
 */
#include "app/Banners/BannerContent.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

using Banner = ToolsModel::Banner;
using Prompt = ToolsModel::Prompt;
using Action = ToolsModel::Action;

// The button needs both a title and an action, so the rows with just one of them expect none. Rows
// with a close button expect 8 in the number field and rows without expect 10. Both labels for
// closing are filled in even where the banner cannot be closed.
TEST(BannerContent, TheToolsBannerByCase) {
    struct Case {
        std::string name;
        Banner banner;
        BannerContent content;
    };
    const std::string hide = "Hide until next launch";
    const std::vector<Case> cases{
        {"a prompt with a button and an action",
         Banner{Banner::Kind::prompt, Prompt{"korvanta is not installed.", "Install", Action::install()}, {}, {}},
         BannerContent{"korvanta is not installed.", false, "Install", true, std::nullopt, false, 8, hide, "Hide"}},
        {"a prompt without a button: the close button alone",
         Banner{Banner::Kind::prompt, Prompt{"Renders fail until then.", std::nullopt, std::nullopt}, {}, {}},
         BannerContent{"Renders fail until then.", false, std::nullopt, true, std::nullopt, false, 8, hide, "Hide"}},
        {"a button title without an action shows no button",
         Banner{Banner::Kind::prompt, Prompt{"Two copies.", "Remove", std::nullopt}, {}, {}},
         BannerContent{"Two copies.", false, std::nullopt, true, std::nullopt, false, 8, hide, "Hide"}},
        {"an action without a title shows no button",
         Banner{Banner::Kind::prompt, Prompt{"Two copies.", std::nullopt, Action::update()}, {}, {}},
         BannerContent{"Two copies.", false, std::nullopt, true, std::nullopt, false, 8, hide, "Hide"}},
        {"running: the prompt's text and a spinner pill, no close button",
         Banner{Banner::Kind::running, Prompt{"korvanta 0.9.0 is available.", "Update", Action::update()},
                "Updating\u2026", {}},
         BannerContent{"korvanta 0.9.0 is available.", false, std::nullopt, false, "Updating\u2026", false, 10, hide,
                       "Hide"}},
        {"done: its text and a finished pill",
         Banner{Banner::Kind::done, {}, "Updated", "korvanta 0.9.0 is ready."},
         BannerContent{"korvanta 0.9.0 is ready.", false, std::nullopt, false, "Updated", true, 10, hide, "Hide"}},
        {"working: secondary text and nothing else",
         Banner{Banner::Kind::working, {}, {}, "Installing korvanta\u2026"},
         BannerContent{"Installing korvanta\u2026", true, std::nullopt, false, std::nullopt, false, 10, hide, "Hide"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BannerContent::of(c.banner), c.content) << c.name;
    }
}

// The flag after the path picks the title: true gives "Add to .gitignore", false gives "Create
// .gitignore". The question stays the same, and a finished offer replaces it with a statement and
// a pill.
TEST(BannerContent, TheGitIgnoreOfferByCase) {
    using Offer = GitIgnoreOffer::Banner;
    const std::string question = ".korvanta holds this project's icons. Keep it out of Git?";
    struct Case {
        Offer banner;
        BannerContent content;
    };
    for (const auto& c : std::vector<Case>{
             {Offer{Offer::Kind::offer, "/p", true, {}},
              BannerContent{question, false, "Add to .gitignore", true, std::nullopt, false, 8, "Not now", "Not now"}},
             {Offer{Offer::Kind::offer, "/p", false, {}},
              BannerContent{question, false, "Create .gitignore", true, std::nullopt, false, 8, "Not now", "Not now"}},
             {Offer{Offer::Kind::done, {}, false, "Created"},
              BannerContent{".korvanta is in .gitignore.", false, std::nullopt, false, "Created", true, 10, "Not now",
                            "Not now"}},
         }) {
        EXPECT_EQ(BannerContent::of(c.banner), c.content) << c.content.text;
    }
}

TEST(BannerContent, OutsideTextLosesItsControlCharactersAndLineBreaks) {
    // A tool's failure as it printed it: colours, a title sequence and a second line.
    Banner banner{Banner::Kind::prompt,
                  Prompt{"Could not install korvanta: \x1b[31mdisk full\x1b[0m\x1b]0;owned\x07\nretry\tlater\r\n", "Install",
                         Action::install()},
                  {}, {}};
    // Each escape sequence goes as a whole: the two colour codes, and the title sequence from its
    // start to the closing \x07, so "owned" disappears too. The line feed and the tab each become
    // a space. The \r\n at the end becomes one space, not two, which is why the expected text ends
    // in a single blank.
    EXPECT_EQ(BannerContent::of(banner).text, "Could not install korvanta: disk full retry later ");
}

} // namespace
} // namespace korvanta::app
