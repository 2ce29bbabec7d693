#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// The eight built-in design styles, in their fixed order.
class DesignStyle {
public:
    enum class Case {
        soft3DObject,
        glassAndChrome,
        lettermarkAndWordmark,
        monoMark,
        mascot,
        hardwareAndSkeuomorph,
        systemGlyph,
        sceneAndCollage,
    };

    constexpr DesignStyle(Case value) : value_(value) {}

    static const std::array<DesignStyle, 8>& allCases();
    // Exactly one of the eight slugs (case-sensitive), else nothing.
    static std::optional<DesignStyle> fromSlug(std::string_view slug);

    Case value() const { return value_; }
    // "soft-3d-object"
    std::string_view slug() const;
    // "soft-3d-object.md"
    std::string fileName() const;
    // "Soft 3D object"
    std::string_view name() const;
    // "Soft 3D"
    std::string_view shortName() const;

    friend bool operator==(const DesignStyle&, const DesignStyle&) = default;
    friend bool operator<(const DesignStyle& a, const DesignStyle& b) { return a.value_ < b.value_; }

private:
    Case value_;
};

} // namespace korvanta
