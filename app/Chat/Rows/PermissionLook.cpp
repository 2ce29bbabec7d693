#include "app/Chat/Rows/PermissionLook.hpp"

#include "app/Chat/Rows/ToolText.hpp"
#include "app/Chat/Rows/VisibleText.hpp"

namespace korvanta::app {

std::string PermissionLook::title(std::string_view toolName) { return "Allow " + std::string(toolName) + "?"; }

std::string PermissionLook::requestText(const agent::PermissionRequest& request, std::string_view root) {
    return VisibleText::of(ToolText::request(request, root, true));
}

PermissionLook::Outcome PermissionLook::outcome(PermissionCard::Answer answer) {
    switch (answer) {
    case PermissionCard::Answer::allowed:
        return {RowGlyph::done(), "Allowed"};
    case PermissionCard::Answer::alwaysAllowed:
        return {RowGlyph::done(), "Always allowed"};
    case PermissionCard::Answer::denied:
        return {RowGlyph::failed(), "Denied"};
    case PermissionCard::Answer::withdrawn:
        return {RowGlyph::withdrawn(), "Withdrawn"};
    }
    return {RowGlyph::withdrawn(), "Withdrawn"};
}

std::string PermissionLook::answeredDetail(std::string_view toolName, std::string_view requestText) {
    std::string out(toolName);
    if (!requestText.empty()) {
        out += out.empty() ? "" : "  ";
        for (const char c : requestText) {
            out += c == '\n' ? ' ' : c;
        }
    }
    return out;
}

} // namespace korvanta::app
