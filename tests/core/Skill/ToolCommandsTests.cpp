/*
 * Holds the command table to the skill texts, so that a command's taught flag agrees with the
 * calls shown there, and checks that lookups by name reach the table's own entries.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/Skill/SkillText.hpp"
#include "core/Skill/ToolCommands.hpp"

using namespace korvanta;

// A command counts as taught exactly when the skill texts show the agent a call of it.
TEST(ToolCommandsTest, TaughtCommandsAreTheOnesTheSkillTextsCall) {
    const std::string texts = SkillText::source() + SkillText::buildSource() + SkillText::designSource() +
                              SkillText::adaptiveSource();
    for (const ToolCommand& command : ToolCommands::all()) {
        // The space or backtick after the name ends the match, so a command called build would not
        // count as called by a text that only shows build-all.
        const std::string call = std::string(SkillText::placeholder) + " " + std::string(command.name) + " ";
        const std::string end = std::string(SkillText::placeholder) + " " + std::string(command.name) + "`";
        bool called = texts.find(call) != std::string::npos || texts.find(end) != std::string::npos;
        // Fails in both directions: for a taught command without a call, and for a call of a
        // command not marked as taught.
        EXPECT_EQ(command.taught, called) << command.name;
    }
}

TEST(ToolCommandsTest, NamesAreUniqueAndFound) {
    std::set<std::string_view> names;
    for (const ToolCommand& command : ToolCommands::all()) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        // Comparing addresses demands the table entry itself, not an equal copy.
        EXPECT_EQ(ToolCommands::find(command.name), &command);
        std::set<std::string_view> options;
        for (const ToolOption& option : command.options) {
            EXPECT_TRUE(options.insert(option.name).second) << command.name << " --" << option.name;
            EXPECT_EQ(command.option(option.name), &option);
            EXPECT_FALSE(option.name.starts_with("-")) << option.name;
        }
        EXPECT_EQ(command.option("help"), nullptr) << "every command takes --help without a table entry";
    }
    EXPECT_EQ(ToolCommands::find("help"), nullptr);
    EXPECT_EQ(ToolCommands::find("Generate"), nullptr);
}
