/*
 * Overlays pretended states on a requirements report: flags reads and keeps the chosen names,
 * parse splits them, and apply changes the report in place.
 */
#include "app/Requirements/FakeRequirements.hpp"

#include "core/Base/Environment.hpp"

namespace korvanta::app {

const std::set<std::string>& FakeRequirements::flags() {
    // Worked out once, at the first call; a later change of the variable has no effect.
    static const std::set<std::string> flags = [] {
#ifndef NDEBUG
        if (auto text = nonEmptyValue(currentEnvironment(), "KORVANTA_FAKE_REQUIREMENTS")) {
            return parse(*text);
        }
#endif
        return std::set<std::string>{};
    }();
    return flags;
}

std::set<std::string> FakeRequirements::parse(const std::string& text) {
    std::set<std::string> flags;
    std::size_t start = 0;
    // A start equal to the size is allowed and yields an empty piece, which is dropped: "a,,b,"
    // gives a and b. Spaces are kept as part of a name.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string flag = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!flag.empty()) {
            flags.insert(flag);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return flags;
}

void FakeRequirements::apply(agent::RequirementsReport& report, const std::set<std::string>& flags) {
    if (flags.count("no-claude") != 0) {
        report.claude = agent::ClaudeProbe::notInstalled();
    }
    // With both Codex flags "no-codex" wins; "old-codex" alone changes nothing unless Codex was
    // found installed.
    if (flags.count("no-codex") != 0) {
        report.codex = agent::CodexProbe::notInstalled(true, true);
    } else if (flags.count("old-codex") != 0 && report.codex.kind == agent::CodexProbe::Kind::installed) {
        report.codex.version = std::vector<int>{0, 150, 0};
    }
}

} // namespace korvanta::app
