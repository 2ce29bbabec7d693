#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvanta::agent {

// How much an agent may do without asking: everything, the safe set, or nothing.
enum class PermissionMode { auto_, default_, manual };

// In the order the options menu shows them.
inline constexpr std::array<PermissionMode, 3> allPermissionModes = {PermissionMode::auto_, PermissionMode::default_,
                                                                     PermissionMode::manual};

// "auto", "default", "manual" (also the mode's id).
std::string_view rawValue(PermissionMode mode);
std::optional<PermissionMode> permissionModeFromRawValue(std::string_view raw);
// The word Claude Code's "--permission-mode" receives: "auto", else "default".
std::string_view cliMode(PermissionMode mode);

} // namespace korvanta::agent
