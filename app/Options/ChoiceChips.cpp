#include "app/Options/ChoiceChips.hpp"

namespace korvanta::app {

std::vector<OptionChip> ChoiceChips::agents(agent::Harness current, bool locked) {
    std::vector<OptionChip> chips;
    for (agent::Harness harness : agent::allHarnesses) {
        OptionChip chip;
        chip.id = std::string(agent::rawValue(harness));
        chip.title = std::string(agent::displayName(harness));
        chip.on = harness == current;
        if (locked && harness != current) {
            chip.enabled = false;
            chip.help = lockedHelp;
        }
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::vector<OptionChip> ChoiceChips::models(const std::vector<ModelChoices::ModelOption>& options,
                                            const std::optional<std::string>& checked,
                                            const std::optional<std::string>& reported) {
    const std::optional<std::string> current = checked ? checked : reported;
    std::vector<OptionChip> chips;
    for (const auto& option : options) {
        OptionChip chip;
        chip.id = option.id;
        chip.title = option.title;
        chip.on = current && option.id == *current;
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::vector<OptionChip> ChoiceChips::modes(agent::PermissionMode current) {
    std::vector<OptionChip> chips;
    for (agent::PermissionMode mode : agent::allPermissionModes) {
        OptionChip chip;
        chip.id = std::string(agent::rawValue(mode));
        chip.title = std::string(ModelChoices::modeName(mode));
        chip.help = std::string(ModelChoices::modeDescription(mode));
        chip.on = mode == current;
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::string ChoiceChips::title(const DesignSkill& skill) {
    if (auto style = skill.styleValue()) {
        return std::string(style->shortName());
    }
    return skill.name();
}

std::string ChoiceChips::detail(const DesignSkill& skill) {
    switch (skill.kind()) {
    case DesignSkill::Kind::adaptive:
        return "Reads the brief and picks the styles that fit";
    case DesignSkill::Kind::none:
        return "Korvanta's instructions only, no style";
    case DesignSkill::Kind::file:
        return "From your skills folder";
    case DesignSkill::Kind::style:
        break;
    }
    switch (skill.styleValue()->value()) {
    case DesignStyle::Case::soft3DObject:
        return "One physical thing with volume, in a matte material, studio lit";
    case DesignStyle::Case::glassAndChrome:
        return "A mark or form in glass, chrome, foil or inner light";
    case DesignStyle::Case::lettermarkAndWordmark:
        return "The name or its initial is the whole icon";
    case DesignStyle::Case::monoMark:
        return "One symbol drawn as a logo on a quiet ground";
    case DesignStyle::Case::mascot:
        return "A character or a face, cropped close";
    case DesignStyle::Case::hardwareAndSkeuomorph:
        return "A real device in faithful materials, its face as the tile";
    case DesignStyle::Case::systemGlyph:
        return "A UI object in Apple's own first-party idiom";
    case DesignStyle::Case::sceneAndCollage:
        return "A picture rather than a symbol: a place, a print, a collage";
    }
    return {};
}

std::vector<OptionChip> ChoiceChips::styles(const std::vector<DesignSkill>& skills, const DesignSkill& active) {
    std::vector<DesignSkill> ordered{DesignSkill::adaptive()};
    for (DesignSkill::Kind kind : {DesignSkill::Kind::style, DesignSkill::Kind::file}) {
        for (const DesignSkill& skill : skills) {
            if (skill.kind() == kind) {
                ordered.push_back(skill);
            }
        }
    }
    ordered.push_back(DesignSkill::none());
    std::vector<OptionChip> chips;
    for (const DesignSkill& skill : ordered) {
        OptionChip chip;
        chip.id = skill.id();
        chip.title = title(skill);
        chip.symbol = skill.kind() == DesignSkill::Kind::file ? "doc.text" : "";
        chip.help = skill.name() + "\n" + detail(skill);
        chip.on = skill == active;
        chips.push_back(std::move(chip));
    }
    return chips;
}

} // namespace korvanta::app
