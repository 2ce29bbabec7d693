#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/Skill/KorvantaVersion.hpp"

namespace korvanta::app {

// A failure of running the korvanta tool (or brew for it); what() is the finished message.
class ToolsError : public std::runtime_error {
public:
    enum class Kind { tooOld, failed, notReady };

    // "korvanta 0.8.5 is installed, and this app needs 0.8.6 or newer. Update it from the banner
    // at the top of the window."
    static ToolsError tooOld(const KorvantaVersion& installed);
    static ToolsError failed(const std::string& message);
    // "Korvanta's command-line tools are not installed yet."
    static ToolsError notReady();

    Kind kind() const { return kind_; }
    // The installed version, for tooOld only.
    const std::optional<KorvantaVersion>& installed() const { return installed_; }

private:
    ToolsError(Kind kind, const std::string& message, std::optional<KorvantaVersion> installed = std::nullopt)
        : std::runtime_error(message), kind_(kind), installed_(installed) {}

    Kind kind_;
    std::optional<KorvantaVersion> installed_;
};

} // namespace korvanta::app
