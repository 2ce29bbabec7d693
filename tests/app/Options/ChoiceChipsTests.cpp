/*
 * Pins the chips that ChoiceChips builds for the agent, model, permission and style choices: their
 * titles, order, on mark, symbols and help texts. The functions take plain values and answer with
 * a list, so no window or event loop is needed here. `titles` and `onIDs` reduce such a list to
 * what a check compares, and comparing all the ids that are on also catches a second chip lit by
 * mistake.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Options/ChoiceChips.hpp"
#include "core/Skill/DesignStyle.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

std::vector<std::string> titles(const std::vector<OptionChip>& chips) {
    std::vector<std::string> out;
    for (const auto& chip : chips) {
        out.push_back(chip.title);
    }
    return out;
}

// Keeps the chips' order and gives an empty list when none is on, which is a valid result for
// models.
std::vector<std::string> onIDs(const std::vector<OptionChip>& chips) {
    std::vector<std::string> out;
    for (const auto& chip : chips) {
        if (chip.on) {
            out.push_back(chip.id);
        }
    }
    return out;
}

} // namespace

TEST(ChoiceChips, AgentChipsOfAnOpenAndALockedChat) {
    struct Case {
        agent::Harness current;
        bool locked;
        std::vector<bool> enabled;
        std::vector<std::string> help;
    };
    const std::string locked = "A chat keeps its agent. Start a new chat to switch.";
    // A lock disables the agent that is not current and puts the reason in its help; the current
    // one stays enabled and has no help. With Codex current and locked, chip 0 is Claude Code,
    // hence {false, true}.
    const std::vector<Case> cases = {
        {agent::Harness::claude, false, {true, true}, {"", ""}},
        {agent::Harness::codex, false, {true, true}, {"", ""}},
        {agent::Harness::claude, true, {true, false}, {"", locked}},
        {agent::Harness::codex, true, {false, true}, {locked, ""}},
    };
    for (const Case& c : cases) {
        const auto chips = ChoiceChips::agents(c.current, c.locked);
        // Fatal on a wrong size, because the loop below indexes both chips.
        ASSERT_EQ(chips.size(), 2u);
        EXPECT_EQ(titles(chips), (std::vector<std::string>{"Claude Code", "Codex"}));
        // A chip's id is the raw value of its harness, which is how a chip is matched to the
        // current agent.
        EXPECT_EQ(onIDs(chips), std::vector<std::string>{std::string(agent::rawValue(c.current))});
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(chips[i].enabled, c.enabled[i]) << i;
            EXPECT_EQ(chips[i].help, c.help[i]) << i;
        }
    }
}

TEST(ChoiceChips, TheModelChipOnIsTheChosenModelElseTheReportedOne) {
    const std::vector<ModelChoices::ModelOption> options = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
    struct Case {
        std::optional<std::string> checked;
        std::optional<std::string> reported;
        std::vector<std::string> on;
    };
    // The reported model counts only while nothing is checked. A checked id that the options lack,
    // such as "gone", lights no chip at all and does not fall back to the reported "c".
    const std::vector<Case> cases = {
        {"b", "c", {"b"}},
        {std::nullopt, "c", {"c"}},
        {std::nullopt, std::nullopt, {}},
        {"gone", "c", {}},
    };
    for (const Case& c : cases) {
        const auto chips = ChoiceChips::models(options, c.checked, c.reported);
        EXPECT_EQ(titles(chips), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(onIDs(chips), c.on) << c.checked.value_or("-") << " " << c.reported.value_or("-");
        for (const auto& chip : chips) {
            EXPECT_TRUE(chip.enabled);
        }
    }
    // A checked model adds no chip of its own: without options the list is empty.
    EXPECT_TRUE(ChoiceChips::models({}, "a", std::nullopt).empty());
}

TEST(ChoiceChips, PermissionChipsCarryTheirDescriptions) {
    const auto chips = ChoiceChips::modes(agent::PermissionMode::manual);
    // The order runs from the mode that asks least to the one that asks most.
    EXPECT_EQ(titles(chips), (std::vector<std::string>{"Auto", "Standard", "Manual"}));
    EXPECT_EQ(onIDs(chips), std::vector<std::string>{"manual"});
    EXPECT_EQ(chips[0].help, "Runs every tool without asking");
    EXPECT_EQ(chips[1].help, "Asks before commands and edits outside .korvanta");
    EXPECT_EQ(chips[2].help, "Asks before every tool");
}

// Adaptive first, the styles in their order, the user's files as listed, None last; short
// titles, full names and a describing line as help, a document symbol for files.
TEST(ChoiceChips, StyleChipsInTheirOrderWithHelpTexts) {
    std::vector<DesignSkill> skills = DesignSkill::builtIn();
    // The files are appended after the built-in skills, yet their chips must come before None. The
    // upper-case ending checks that the extension is dropped from the title in either case.
    skills.push_back(DesignSkill::file("/skills/bold.MD"));
    skills.push_back(DesignSkill::file("/skills/Neon.md"));
    const auto chips = ChoiceChips::styles(skills, DesignSkill::file("/skills/Neon.md"));
    EXPECT_EQ(titles(chips), (std::vector<std::string>{"Adaptive", "Soft 3D", "Glass", "Lettermark", "Mono mark",
                                                        "Mascot", "Hardware", "Glyph", "Scene", "bold", "Neon",
                                                        "None"}));
    // A file's chip has the file's path as its id, where a built-in one has a short word such as
    // "adaptive".
    EXPECT_EQ(onIDs(chips), std::vector<std::string>{"/skills/Neon.md"});
    struct Help {
        std::size_t index;
        std::string symbol;
        std::string help;
    };
    // Indexes follow the titles above: 0 is Adaptive, 1 to 8 the styles, 9 and 10 the files, 11
    // None. A style added or removed shifts those after it. The first help line may be longer than
    // the title, as "Soft 3D object" is for "Soft 3D".
    const std::vector<Help> helps = {
        {0, "", "Adaptive\nReads the brief and picks the styles that fit"},
        {1, "", "Soft 3D object\nOne physical thing with volume, in a matte material, studio lit"},
        {2, "", "Glass and chrome\nA mark or form in glass, chrome, foil or inner light"},
        {3, "", "Lettermark and wordmark\nThe name or its initial is the whole icon"},
        {4, "", "Mono mark\nOne symbol drawn as a logo on a quiet ground"},
        {5, "", "Mascot\nA character or a face, cropped close"},
        {6, "", "Hardware and skeuomorph\nA real device in faithful materials, its face as the tile"},
        {7, "", "System glyph\nA UI object in Apple's own first-party idiom"},
        {8, "", "Scene and collage\nA picture rather than a symbol: a place, a print, a collage"},
        {9, "doc.text", "bold\nFrom your skills folder"},
        {10, "doc.text", "Neon\nFrom your skills folder"},
        {11, "", "None\nKorvanta's instructions only, no style"},
    };
    for (const Help& h : helps) {
        EXPECT_EQ(chips[h.index].symbol, h.symbol) << h.index;
        EXPECT_EQ(chips[h.index].help, h.help) << h.index;
        EXPECT_TRUE(chips[h.index].enabled);
    }
    // Without a listing the built-in choices alone, the adaptive one on.
    const auto plain = ChoiceChips::styles(DesignSkill::builtIn(), DesignSkill::adaptive());
    // Adaptive, eight styles and None: the twelve chips above less the two files.
    EXPECT_EQ(plain.size(), 10u);
    EXPECT_EQ(onIDs(plain), std::vector<std::string>{"adaptive"});
}
