#include "app/Onboarding/ChecklistRow.hpp"

namespace korvanta::app {

using agent::Requirement;
using agent::RequirementFix;

std::string ChecklistRow::title(Requirement requirement) { return std::string(agent::title(requirement)); }

bool ChecklistRow::absent(const agent::RequirementsReport& report, Requirement requirement) {
    switch (requirement) {
    case Requirement::claude:
        return report.claude.kind == agent::ClaudeProbe::Kind::notInstalled;
    case Requirement::codex:
        return report.codex.kind == agent::CodexProbe::Kind::notInstalled;
    default:
        return false;
    }
}

std::vector<std::string> ChecklistRow::commands(const agent::RequirementCheck& check, bool required, bool absent) {
    const bool shown = check.state == State::notice || (check.state == State::missing && (required || !absent));
    std::vector<std::string> commands;
    if (!shown) {
        return commands;
    }
    for (const RequirementFix& fix : check.fixes) {
        if (fix.kind == RequirementFix::Kind::command) {
            commands.push_back(fix.text);
        }
    }
    return commands;
}

std::string ChecklistRow::linkTitle(const std::string& title, const std::string& url) {
    if (url == agent::RequirementsReport::claudePage) {
        return "Get Claude Code";
    }
    if (url == agent::RequirementsReport::codexPage) {
        return "Get Codex";
    }
    return title;
}

std::optional<ChecklistRow::Button> ChecklistRow::button(const agent::RequirementCheck& check, bool required) {
    for (std::size_t i = 0; i < check.fixes.size(); ++i) {
        const RequirementFix& fix = check.fixes[i];
        if (fix.kind == RequirementFix::Kind::command) {
            continue;
        }
        Button button;
        button.fix = static_cast<int>(i);
        button.primary = check.state == State::missing && required;
        if (fix.kind == RequirementFix::Kind::link) {
            button.title = linkTitle(fix.text, fix.url);
        } else {
            button.title = fix.action == agent::RequirementAction::openImageSettings ? "Choose Model" : fix.text;
        }
        return button;
    }
    return std::nullopt;
}

std::optional<ChecklistRow::Pill> ChecklistRow::pill(const agent::RequirementCheck& check, bool required) {
    switch (check.state) {
    case State::notice:
        return Pill{check.label, "amber", "amberFill", 1};
    case State::missing:
        if (required) {
            return Pill{check.label, "failText", "danger", 0.16};
        }
        return Pill{"Optional", "textSecondary", "fill", 1};
    case State::checking:
    case State::ready:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> ChecklistRow::bundlePath(const agent::IconComposerProbe& probe) {
    if (probe.kind != agent::IconComposerProbe::Kind::found) {
        return std::nullopt;
    }
    const std::string marker = ".app/";
    const std::size_t at = probe.path.rfind(marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return probe.path.substr(0, at) + ".app";
}

} // namespace korvanta::app
