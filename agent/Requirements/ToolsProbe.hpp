#pragma once

#include <string>

namespace korvanta::agent {

// The korvanta tool as the tools model reports it.
struct ToolsProbe {
    enum class Kind { working, missing, tooOld, ready, checking };

    Kind kind = Kind::checking;
    std::string text;    // working: the progress line; missing: the reason
    std::string path;    // ready
    std::string version; // tooOld, ready
    std::string minimum; // tooOld
    bool onPath = false; // ready

    static ToolsProbe working(std::string text) { return {Kind::working, std::move(text), {}, {}, {}, false}; }
    static ToolsProbe missing(std::string text) { return {Kind::missing, std::move(text), {}, {}, {}, false}; }
    static ToolsProbe tooOld(std::string version, std::string minimum) {
        return {Kind::tooOld, {}, {}, std::move(version), std::move(minimum), false};
    }
    static ToolsProbe ready(std::string path, std::string version, bool onPath) {
        return {Kind::ready, {}, std::move(path), std::move(version), {}, onPath};
    }
    static ToolsProbe checking() { return {}; }

    friend bool operator==(const ToolsProbe&, const ToolsProbe&) = default;
};

} // namespace korvanta::agent
