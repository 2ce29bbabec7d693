#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Store/FixAttempt.hpp"
#include "core/Store/GeneratorInfo.hpp"
#include "core/Store/IconMode.hpp"
#include "core/Store/IconParent.hpp"
#include "core/Store/IconRef.hpp"
#include "core/Image/ImageInfo.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta {

// The content of sets/<set id>/<slug>/icon.json.
struct Icon {
    std::string slug;
    std::string title;
    Date created;
    std::string by;
    IconMode mode = IconMode::generate;
    std::string prompt;
    std::optional<IconParent> parent;
    std::vector<IconRef> refs;
    std::optional<GeneratorInfo> generator;
    ImageInfo image;
    bool archived = false;
    bool favorite = false;
    std::map<std::string, std::string> chat;
    std::map<std::string, std::vector<std::string>> chatHistory;
    std::optional<std::vector<std::string>> fixes;
    std::optional<std::vector<FixAttempt>> fixAttempts;

    const std::string& id() const { return slug; }

    // The mode follows the parent when not given: refine with a parent, generate without.
    static Icon make(std::string slug, std::string title, Date created, std::string by, std::optional<IconMode> mode,
                     std::string prompt, std::optional<IconParent> parent, std::vector<IconRef> refs,
                     std::optional<GeneratorInfo> generator, ImageInfo image, bool archived = false,
                     bool favorite = false, std::map<std::string, std::string> chat = {},
                     std::map<std::string, std::vector<std::string>> chatHistory = {},
                     std::optional<std::vector<std::string>> fixes = std::nullopt,
                     std::optional<std::vector<FixAttempt>> fixAttempts = std::nullopt);

    nlohmann::json toJSON() const;
    static Icon fromJSON(const nlohmann::json& json);

    friend bool operator==(const Icon&, const Icon&) = default;
};

} // namespace korvanta
