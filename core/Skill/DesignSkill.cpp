/*
 * Gives each design choice its identifier, label and optional path, and builds the list of
 * built-in ones. The kind decides which member is read: the style for style choices, the path for
 * files.
 */
#include "core/Skill/DesignSkill.hpp"

namespace korvanta {

const std::vector<DesignSkill>& DesignSkill::builtIn() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<DesignSkill> skills = [] {
        std::vector<DesignSkill> list{adaptive(), none()};
        for (DesignStyle s : DesignStyle::allCases()) {
            list.push_back(style(s));
        }
        return list;
    }();
    return skills;
}

std::string DesignSkill::id() const {
    switch (kind_) {
    case Kind::adaptive:
        return "adaptive";
    case Kind::none:
        return "none";
    case Kind::style:
        // Dereferencing is sound because the constructor that sets this kind also fills style_.
        return "style:" + std::string(style_->slug());
    case Kind::file:
        break;
    }
    return file_.string();
}

std::string DesignSkill::name() const {
    switch (kind_) {
    case Kind::adaptive:
        return "Adaptive";
    case Kind::none:
        return "None";
    case Kind::style:
        return std::string(style_->name());
    case Kind::file:
        break;
    }
    return file_.stem().string();
}

std::optional<std::string> DesignSkill::path() const {
    if (kind_ == Kind::file) {
        return file_.string();
    }
    return std::nullopt;
}

} // namespace korvanta
