#include "app/Chat/ModelChoices.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

// Every character is a number (any Unicode numeric character, not only 0 to 9).
bool allDigits(std::string_view text) {
    const std::u32string scalars = TextRules::scalars(text);
    return std::all_of(scalars.begin(), scalars.end(), [](char32_t c) {
        return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    });
}

// The first character (grapheme cluster) upper-cased, the rest unchanged.
std::string capitalized(const std::string& text) {
    const std::string first = TextRules::graphemePrefix(text, 1);
    icu::UnicodeString upper = icu::UnicodeString::fromUTF8(first);
    upper.toUpper(icu::Locale::getRoot());
    std::string result;
    upper.toUTF8String(result);
    return result + text.substr(first.size());
}

} // namespace

std::string ModelChoices::modelLabel(std::string_view id) {
    if (id.starts_with("gpt-")) {
        return std::string(id);
    }
    std::string_view rest = id.substr(0, id.find('['));
    if (rest.starts_with("claude-")) {
        rest.remove_prefix(7);
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t dash = std::min(rest.find('-', start), rest.size());
        if (dash > start) {
            pieces.emplace_back(rest.substr(start, dash - start));
        }
        start = dash + 1;
    }
    // A date stamp at the end, such as 20251001.
    if (!pieces.empty() && TextRules::graphemeCount(pieces.back()) == 8 && allDigits(pieces.back())) {
        pieces.pop_back();
    }
    if (pieces.empty()) {
        return std::string(id);
    }
    std::string label = capitalized(pieces.front());
    if (pieces.size() == 1) {
        return label;
    }
    const bool numeric = std::all_of(pieces.begin() + 1, pieces.end(), [](const std::string& piece) { return allDigits(piece); });
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        label += (index == 1 || !numeric) ? " " : ".";
        label += pieces[index];
    }
    return label;
}

std::vector<ModelChoices::ModelOption> ModelChoices::modelOptions(agent::Harness harness,
                                                                  const std::vector<ModelOption>& catalogue,
                                                                  const std::optional<std::string>& checked) {
    std::vector<ModelOption> options;
    if (harness == agent::Harness::claude) {
        for (std::string_view id : claudeModels) {
            options.push_back({std::string(id), modelLabel(id)});
        }
        return options;
    }
    options = catalogue;
    if (checked && std::none_of(options.begin(), options.end(),
                                [&](const ModelOption& option) { return option.id == *checked; })) {
        options.push_back({*checked, *checked});
    }
    return options;
}

std::string ModelChoices::label(agent::Harness harness, std::string_view id,
                                const std::vector<ModelOption>& catalogue) {
    if (harness == agent::Harness::claude) {
        return modelLabel(id);
    }
    for (const ModelOption& option : catalogue) {
        if (option.id == id) {
            return option.title;
        }
    }
    return std::string(id);
}

std::string ModelChoices::modelTitle(agent::Harness harness, const std::optional<std::string>& reported,
                                     const std::optional<std::string>& checked,
                                     const std::vector<ModelOption>& catalogue) {
    if (reported) {
        return label(harness, *reported, catalogue);
    }
    if (checked) {
        return label(harness, *checked, catalogue);
    }
    if (harness == agent::Harness::claude) {
        return "Default";
    }
    return std::string(agent::displayName(harness)) + " Default";
}

std::string ModelChoices::switchNotice(agent::Harness harness, const std::optional<std::string>& id,
                                       const std::vector<ModelOption>& catalogue) {
    if (!id) {
        return "Switching to the default model";
    }
    return "Switching to " + label(harness, *id, catalogue);
}

std::string_view ModelChoices::modeName(agent::PermissionMode mode) {
    switch (mode) {
    case agent::PermissionMode::auto_:
        return "Auto";
    case agent::PermissionMode::default_:
        return "Standard";
    case agent::PermissionMode::manual:
        return "Manual";
    }
    return "Standard";
}

std::string_view ModelChoices::modeDescription(agent::PermissionMode mode) {
    switch (mode) {
    case agent::PermissionMode::auto_:
        return "Runs every tool without asking";
    case agent::PermissionMode::default_:
        return "Asks before commands and edits outside .korvanta";
    case agent::PermissionMode::manual:
        return "Asks before every tool";
    }
    return {};
}

ModelChoices::Notice ModelChoices::permissionNotice(agent::PermissionMode mode) {
    return {"Permissions: " + std::string(modeName(mode)), std::string(modeDescription(mode))};
}

std::string ModelChoices::skillNotice(std::string_view skillName) { return "Skill: " + std::string(skillName); }

} // namespace korvanta::app
