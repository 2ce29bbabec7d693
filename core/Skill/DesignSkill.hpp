#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Skill/DesignStyle.hpp"

namespace korvanta {

// One design-skill choice: the adaptive text, no design text at all, a built-in style, or a
// Markdown file of the user's own.
class DesignSkill {
public:
    enum class Kind { adaptive, none, style, file };

    static DesignSkill adaptive() { return DesignSkill(Kind::adaptive); }
    static DesignSkill none() { return DesignSkill(Kind::none); }
    static DesignSkill style(DesignStyle style) { return DesignSkill(style); }
    static DesignSkill file(std::filesystem::path path) { return DesignSkill(std::move(path)); }

    // adaptive, none, then the eight styles in their order.
    static const std::vector<DesignSkill>& builtIn();

    Kind kind() const { return kind_; }
    // "adaptive", "none", "style:<slug>", or the file's path.
    std::string id() const;
    // "Adaptive", "None", the style's name, or the file name without its extension.
    std::string name() const;
    // The file's path, for a file only.
    std::optional<std::string> path() const;
    // The style, for a style only.
    std::optional<DesignStyle> styleValue() const { return style_; }
    // The file, for a file only.
    const std::filesystem::path& fileURL() const { return file_; }

    friend bool operator==(const DesignSkill&, const DesignSkill&) = default;

private:
    explicit DesignSkill(Kind kind) : kind_(kind) {}
    explicit DesignSkill(DesignStyle style) : kind_(Kind::style), style_(style) {}
    explicit DesignSkill(std::filesystem::path path) : kind_(Kind::file), file_(std::move(path)) {}

    Kind kind_;
    std::optional<DesignStyle> style_;
    std::filesystem::path file_;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::DesignSkill> {
    std::size_t operator()(const korvanta::DesignSkill& skill) const noexcept {
        return std::hash<int>()(static_cast<int>(skill.kind())) * 31 + std::hash<std::string>()(skill.id());
    }
};
