#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvanta::agent {

// The confirmation shown when the user quits while chats work or renders run.
struct QuitWarning {
    std::string title;
    std::string detail;

    // Absent when both counts are below 1; a count below 1 counts as none.
    static std::optional<QuitWarning> make(std::int64_t chats, std::int64_t renders);
    // The same, and `goingOn` counts the renders that quitting leaves running (started outside
    // the application): the detail names them in a last sentence; they alone never warn.
    static std::optional<QuitWarning> make(std::int64_t chats, std::int64_t renders, std::int64_t goingOn);

    bool operator==(const QuitWarning&) const = default;
};

} // namespace korvanta::agent
