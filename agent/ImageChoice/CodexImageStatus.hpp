#pragma once

#include <optional>
#include <string>

#include "agent/Requirements/CodexProbe.hpp"
#include "agent/Requirements/RequirementCheck.hpp"

namespace korvanta::agent {

// Whether Codex can draw images: one line of text and a requirement state, from the Codex probe
// of the requirements check and the plan named by a recorded Codex usage limit.
struct CodexImageStatus {
    std::string text;
    RequirementCheck::State state = RequirementCheck::State::checking;

    CodexImageStatus() = default;
    CodexImageStatus(const CodexProbe& probe, const std::optional<std::string>& plan);

    // "pro_lite" reads "Pro Lite": split at "_", each piece's first character upper-cased.
    static std::string planInWords(const std::string& plan);

    friend bool operator==(const CodexImageStatus&, const CodexImageStatus&) = default;
};

} // namespace korvanta::agent
