#pragma once

#include <string_view>

namespace korvanta::agent {

// The fixed rules, placed in every system prompt, on how the agent writes its replies.
struct ReplyStyle {
    ReplyStyle() = delete;
    static const std::string_view text;
};

} // namespace korvanta::agent
