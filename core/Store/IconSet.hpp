#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/StateCoding.hpp"

namespace korvanta {

// The content of sets/<set id>/set.json.
struct IconSet {
    std::string id;
    std::string title;
    Date created;
    std::map<std::string, std::string> chat;
    std::map<std::string, std::vector<std::string>> chatHistory;
    bool archived = false;

    nlohmann::json toJSON() const;
    static IconSet fromJSON(const nlohmann::json& json);

    friend bool operator==(const IconSet&, const IconSet&) = default;
};

} // namespace korvanta
