// The tool's command table and the description of its commands in the core (ToolCommands, which
// the permission policy judges agent calls by) list the same commands with the same options: a
// command or option added to the tool without a description here fails, so that it is judged
// before it ships, never waved through.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/CommandTable.hpp"
#include "core/Skill/ToolCommands.hpp"

namespace korvanta::cli {
namespace {

TEST(CommandSurfaceTest, EveryCommandAndOptionOfTheToolIsDescribed) {
    const CommandTable table = CommandTable::standard();
    for (const auto& command : table.commands()) {
        SCOPED_TRACE(std::string(command->name()));
        const ToolCommand* described = ToolCommands::find(command->name());
        ASSERT_NE(described, nullptr) << "describe the command in core/Skill/ToolCommands.cpp";
        std::map<std::string, bool> options;
        for (const auto& option : command->options()) {
            options[option.name] = option.takesValue();
            const ToolOption* entry = described->option(option.name);
            ASSERT_NE(entry, nullptr) << "--" << option.name << ": describe the option in core/Skill/ToolCommands.cpp";
            EXPECT_EQ(entry->value != ToolValue::none, option.takesValue()) << "--" << option.name;
        }
        for (const ToolOption& option : described->options) {
            EXPECT_TRUE(options.contains(std::string(option.name))) << "--" << option.name << " is described but not taken";
        }
    }
    for (const ToolCommand& described : ToolCommands::all()) {
        EXPECT_NE(table.find(described.name), nullptr) << described.name << " is described but the tool has no such command";
    }
}

} // namespace
} // namespace korvanta::cli
