/*
 * Maps each built-in style to its slug, display names and file name through one constant table.
 * The accessors use the numeric value of the style as the row index, and fromSlug goes the other
 * way by comparing the slug of every style in allCases.
 */
#include "core/Skill/DesignStyle.hpp"

namespace korvanta {

namespace {

struct StyleNames {
    std::string_view slug;
    std::string_view name;
    std::string_view shortName;
};

// Rows must stay in the order of the Case values: value 4 reads the mascot row. Moving a row alone
// would give styles each other's names.
constexpr StyleNames names[] = {
    {"soft-3d-object", "Soft 3D object", "Soft 3D"},
    {"glass-and-chrome", "Glass and chrome", "Glass"},
    {"lettermark-and-wordmark", "Lettermark and wordmark", "Lettermark"},
    {"mono-mark", "Mono mark", "Mono mark"},
    {"mascot", "Mascot", "Mascot"},
    {"hardware-and-skeuomorph", "Hardware and skeuomorph", "Hardware"},
    {"system-glyph", "System glyph", "Glyph"},
    {"scene-and-collage", "Scene and collage", "Scene"},
};

} // namespace

const std::array<DesignStyle, 8>& DesignStyle::allCases() {
    static const std::array<DesignStyle, 8> cases{
        Case::soft3DObject, Case::glassAndChrome, Case::lettermarkAndWordmark, Case::monoMark,
        Case::mascot,       Case::hardwareAndSkeuomorph, Case::systemGlyph, Case::sceneAndCollage,
    };
    return cases;
}

// The match is exact and case-sensitive; an unknown slug gives nothing.
std::optional<DesignStyle> DesignStyle::fromSlug(std::string_view slug) {
    for (DesignStyle style : allCases()) {
        if (style.slug() == slug) {
            return style;
        }
    }
    return std::nullopt;
}

std::string_view DesignStyle::slug() const { return names[static_cast<int>(value_)].slug; }

std::string DesignStyle::fileName() const { return std::string(slug()) + ".md"; }

std::string_view DesignStyle::name() const { return names[static_cast<int>(value_)].name; }

std::string_view DesignStyle::shortName() const { return names[static_cast<int>(value_)].shortName; }

} // namespace korvanta
