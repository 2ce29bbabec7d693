#include "agent/Permissions/KorvantaCall.hpp"

#include <optional>
#include <string>

#include "agent/Permissions/PermissionPolicy.hpp"
#include "core/Skill/ToolCommands.hpp"

namespace korvanta::agent {

namespace {

using Word = ShellCommand::Word;

bool isHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// The call gives --project (judged with the other options).
bool namesProject(const std::vector<Word>& words) {
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string text = words[i].utf8();
        if (text == "--") {
            break;
        }
        if (text == "--project" || text.starts_with("--project=")) {
            return true;
        }
    }
    return false;
}

// Judges the values of one call (an option's, or a positional word): whether each may go to
// the tool as it is. The roots and places are resolved once for the call, and a call naming more
// files than the policy looks up asks.
class Values {
public:
    explicit Values(const PermissionPolicy& policy) : policy_(policy) {}

    bool areSafe(ToolValue kind, const Word& word, const std::string& value) {
        if (kind == ToolValue::text) {
            return true;  // the tool checks names and ids itself; a quoted parameter is only text
        }
        if (!word.isLiteral() || ++paths_ > PermissionPolicy::pathBudget) {
            return false;
        }
        switch (kind) {
        case ToolValue::project:
            return policy_.isRoot(value);
        case ToolValue::output:
            return policy_.isInStateFolder(value);
        case ToolValue::input:
            return value == "-" || readsFreely(value);
        case ToolValue::iconOrFile:
            return readsFreely(value);
        case ToolValue::none:
        case ToolValue::text:
        case ToolValue::folder:
        case ToolValue::address:
            break;
        }
        return false;
    }

private:
    bool readsFreely(const std::string& value) {
        if (value.find('\0') != std::string::npos) {
            return false;
        }
        if (!reads_) {
            reads_.emplace(policy_.freeReads());
        }
        return reads_->allows(policy_.absolute(value), FreeReads::Reach::file);
    }

    const PermissionPolicy& policy_;
    std::optional<FreeReads> reads_;
    std::size_t paths_ = 0;
};

} // namespace

bool KorvantaCall::isAllowed(const ShellCommand& call, const PermissionPolicy& policy) {
    const std::vector<Word>& words = call.words;
    if (words.size() < 2) {
        return false;
    }
    for (const auto& word : words) {
        if (word.splits) {
            return false;
        }
    }
    if (!words[1].isLiteral()) {
        return false;
    }
    const std::string name = words[1].utf8();
    // The tool's help and version print and run nothing ("help NAME" says so for an unknown name).
    if (((isHelp(name) || name == "--version") && words.size() == 2) || (name == "help" && words.size() <= 3)) {
        return true;
    }
    const ToolCommand* command = ToolCommands::find(name);
    if (command == nullptr || !command->taught) {
        return false;
    }
    if (words.size() == 3 && words[2].isLiteral() && isHelp(words[2].utf8())) {
        return true;
    }
    // Without --project a command works on the project around the tool's working folder (init
    // makes one there): that folder must be a root itself.
    if (command->option("project") != nullptr && !policy.worksInRoot() && !namesProject(words)) {
        return false;
    }
    // The words after the command, read the way the tool reads them: long options by their
    // exact names, "--name=value" or "--name value" whatever the value starts with, "--" ending
    // the options, "-" and every other word not starting with "-" a positional word.
    Values values(policy);
    bool optionsEnded = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const Word& word = words[i];
        const std::string text = word.utf8();
        if (optionsEnded || text == "-" || text.empty() || text[0] != '-') {
            if (!values.areSafe(command->positionals, word, text)) {
                return false;
            }
            continue;
        }
        if (!word.isLiteral()) {
            return false;
        }
        if (text == "--") {
            optionsEnded = true;
            continue;
        }
        if (text == "-h" || text == "--help") {
            continue;
        }
        if (!text.starts_with("--")) {
            return false;
        }
        std::string optionName = text.substr(2);
        std::optional<std::string> attached;
        if (auto equals = optionName.find('='); equals != std::string::npos) {
            attached = optionName.substr(equals + 1);
            optionName.resize(equals);
        }
        const ToolOption* option = command->option(optionName);
        if (option == nullptr) {
            return false;
        }
        if (option->value == ToolValue::none) {
            if (attached) {
                return false;
            }
            continue;
        }
        if (attached) {
            if (!values.areSafe(option->value, word, *attached)) {
                return false;
            }
            continue;
        }
        if (i + 1 >= words.size()) {
            return false;
        }
        ++i;
        if (!values.areSafe(option->value, words[i], words[i].utf8())) {
            return false;
        }
    }
    return true;
}

} // namespace korvanta::agent
