/*
 * Converts permission modes to and from text; parsing compares against rawValue, so both
 * directions share one spelling.
 */
#include "agent/Permissions/PermissionMode.hpp"

namespace korvanta::agent {

std::string_view rawValue(PermissionMode mode) {
    switch (mode) {
    case PermissionMode::auto_:
        return "auto";
    case PermissionMode::default_:
        return "default";
    case PermissionMode::manual:
        break;
    }
    return "manual";
}

std::optional<PermissionMode> permissionModeFromRawValue(std::string_view raw) {
    for (PermissionMode mode : allPermissionModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    // Matching is exact: "Auto" or an empty text gives nothing.
    return std::nullopt;
}

// Manual also becomes "default", so this word cannot be mapped back.
std::string_view cliMode(PermissionMode mode) { return mode == PermissionMode::auto_ ? "auto" : "default"; }

} // namespace korvanta::agent
