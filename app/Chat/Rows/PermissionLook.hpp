#pragma once

#include <string>
#include <string_view>

#include "app/Chat/Rows/PermissionCard.hpp"
#include "app/Chat/Rows/RowGlyph.hpp"

namespace korvanta::app {

// What a permission card shows: open, the tool and the whole request the user decides on;
// answered, one line with the outcome.
class PermissionLook {
public:
    PermissionLook() = delete;

    // "Allow " + tool name + "?"
    static std::string title(std::string_view toolName);
    // The request whole, with every control and direction character visible; paths relative to
    // `root` only when they lie inside it once their dots are resolved.
    static std::string requestText(const agent::PermissionRequest& request, std::string_view root);

    struct Outcome {
        RowGlyph glyph;
        std::string label;
        bool operator==(const Outcome&) const = default;
    };
    static Outcome outcome(PermissionCard::Answer answer);
    // The answered line's detail: the tool name and the request text, those not empty, joined by
    // two spaces, on one line.
    static std::string answeredDetail(std::string_view toolName, std::string_view requestText);
};

} // namespace korvanta::app
