#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// The rules over the chat and chatHistory maps of set and icon records.
class ChatSessions {
public:
    static constexpr std::size_t limit = 100;

    // Appends a session id to an agent's history unless present; keeps the newest 100.
    static void record(const std::string& session, std::map<std::string, std::vector<std::string>>& history,
                       const std::string& harness);
    // An agent's sessions: its history, and the current session last when not yet recorded.
    static std::vector<std::string> sessions(const std::map<std::string, std::string>& chat,
                                             const std::map<std::string, std::vector<std::string>>& history,
                                             const std::string& harness);
    // A stored session id may reach an argument list or a path only when it is a plain token:
    // letters, digits, ".", "_" and "-", not starting with "-", at most 200 bytes.
    static bool isPlainToken(std::string_view session);
};

} // namespace korvanta
