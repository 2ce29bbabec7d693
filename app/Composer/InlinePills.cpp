#include "app/Composer/InlinePills.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "agent/Conversation/MessageImage.hpp"

namespace korvanta::app {

namespace {

struct Match {
    std::size_t location;
    std::size_t length;
    std::string label;
    std::string symbol;
};

std::unordered_map<QString, TokenPill::Drawing>& cache() {
    static std::unordered_map<QString, TokenPill::Drawing> pills;
    return pills;
}

} // namespace

InlinePills::Content InlinePills::text(const std::string& message, const std::vector<std::string>& titles) {
    std::vector<Match> matches;
    for (const auto& placeholder : agent::MessageImage::placeholders(message)) {
        matches.push_back({placeholder.location, placeholder.length, "Image #" + std::to_string(placeholder.number),
                           "photo"});
    }
    std::set<std::string> missing;
    for (const std::string& title : std::set<std::string>(titles.begin(), titles.end())) {
        const std::string quoted = "\"" + title + "\"";
        bool found = false;
        for (std::size_t at = message.find(quoted); at != std::string::npos; at = message.find(quoted, at + quoted.size())) {
            matches.push_back({at, quoted.size(), title, "app"});
            found = true;
        }
        if (!found) {
            missing.insert(title);
        }
    }
    Content content;
    for (const std::string& title : titles) {
        if (missing.count(title) != 0) {
            content.unnamed.push_back(title);
        }
    }
    if (matches.empty()) {
        content.segments.push_back({message, {}});
        return content;
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.location < b.location; });
    std::size_t cursor = 0;
    for (const Match& match : matches) {
        if (match.location < cursor) {
            continue;
        }
        if (match.location > cursor) {
            content.segments.push_back({message.substr(cursor, match.location - cursor), {}});
        }
        content.segments.push_back({match.label, match.symbol});
        cursor = match.location + match.length;
    }
    if (cursor < message.size()) {
        content.segments.push_back({message.substr(cursor), {}});
    }
    return content;
}

TokenPill::Drawing InlinePills::pill(const QString& label, const QString& symbol) {
    const QString key = symbol + QChar(0) + label;
    auto& pills = cache();
    if (auto found = pills.find(key); found != pills.end()) {
        return found->second;
    }
    TokenPill::Drawing drawing = TokenPill::drawing(label, QImage(), symbol, false, TokenPill::Look::bubble());
    if (pills.size() > cacheLimit) {
        pills.clear();
    }
    pills.emplace(key, drawing);
    return drawing;
}

std::size_t InlinePills::cacheSize() { return cache().size(); }

} // namespace korvanta::app
