#include "core/Store/ChatSessions.hpp"

#include <algorithm>
#include <iterator>

namespace korvanta {

void ChatSessions::record(const std::string& session, std::map<std::string, std::vector<std::string>>& history,
                          const std::string& harness) {
    auto it = history.find(harness);
    std::vector<std::string> list = it == history.end() ? std::vector<std::string>{} : it->second;
    if (std::find(list.begin(), list.end(), session) != list.end()) {
        return;
    }
    list.push_back(session);
    if (list.size() > limit) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
    }
    history[harness] = std::move(list);
}

std::vector<std::string> ChatSessions::sessions(const std::map<std::string, std::string>& chat,
                                                const std::map<std::string, std::vector<std::string>>& history,
                                                const std::string& harness) {
    auto it = history.find(harness);
    std::vector<std::string> list;
    if (it != history.end()) {
        // An id that is not a plain token never leaves the record: it counts as absent.
        std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(list), isPlainToken);
    }
    if (auto current = chat.find(harness); current != chat.end() && isPlainToken(current->second)) {
        if (std::find(list.begin(), list.end(), current->second) == list.end()) {
            list.push_back(current->second);
        }
    }
    return list;
}

bool ChatSessions::isPlainToken(std::string_view session) {
    if (session.empty() || session.size() > 200 || session.front() == '-' || session == "." || session == "..") {
        return false;
    }
    for (char c : session) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace korvanta
