#pragma once

#include <string>
#include <string_view>

#include "agent/Requirements/ClaudeProbe.hpp"
#include "agent/Requirements/CodexProbe.hpp"
#include "agent/Requirements/IconComposerProbe.hpp"
#include "agent/Requirements/ImageChoiceProbe.hpp"
#include "agent/Requirements/Requirement.hpp"
#include "agent/Requirements/RequirementCheck.hpp"
#include "agent/Requirements/ToolsProbe.hpp"

namespace korvanta::agent {

// What the computer has, as the latest probes found it, and what the user reads of it: a row per
// requirement with its state, label, explanation and fixes, and a one-line brief. Pure.
struct RequirementsReport {
    ClaudeProbe claude;
    ToolsProbe tools;
    CodexProbe codex;
    IconComposerProbe iconComposer;
    ImageChoiceProbe image;
    // The user's home folder, to shorten paths to "~/…".
    std::string home;
    // The shell start-up file the PATH fix appends to ("~/.bashrc", "~/.zshrc", "~/.profile").
    std::string rcFile = "~/.zshrc";

    friend bool operator==(const RequirementsReport&, const RequirementsReport&) = default;

    static const std::string claudeInstallCommand;
    static const std::string claudePage;
    static const std::string codexPage;

    RequirementCheck check(Requirement requirement) const;
    // True when no check is still checking.
    bool settled() const;
    // The image model and the tools always; the agents while neither of them is usable.
    bool isRequired(Requirement requirement) const;
    // Something required is missing (never while everything is still checking).
    bool missingRequired() const;
    // The onboarding checklist's line.
    std::string brief(Requirement requirement) const;

    // "~/rest" for a path inside `home`, the path itself otherwise.
    std::string shortened(std::string_view path) const;
    // The start-up file of the login shell `shell` names (its file name decides).
    static std::string rcFileOf(std::string_view shell);
    // Each word's first letter upper-case and the rest lower-case.
    static std::string capitalized(std::string_view text);

private:
    RequirementCheck claudeCheck() const;
    RequirementCheck toolsCheck() const;
    RequirementCheck codexCheck() const;
    RequirementCheck iconComposerCheck() const;
    RequirementCheck imageCheck() const;
    std::string commandWord(const std::string& name, bool onPath, const std::string& path) const;
    std::string claudeWord() const;
    std::string codexWord() const;
    bool usable(Requirement agent) const;
    // The renderer found is korvanta-ictool, the one that ships beside the tool.
    bool besideTool() const;
};

} // namespace korvanta::agent
