#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/ImageChoice/ImageModelChoice.hpp"
#include "app/Options/OptionChip.hpp"
#include "core/Generator/ImageProvider.hpp"

namespace korvanta::app {

// What the popover's Image Model section shows of the image-model choice: the provider chips
// (a provider without a key leads to the settings instead), and the row under them with the
// chosen provider's model and the lines of small print. Pure functions of the choice.
class ImageModelSection {
public:
    ImageModelSection() = delete;

    static constexpr const char* codexHelp = "On your ChatGPT plan, no bill per image";
    static constexpr const char* keyedHelp = "Your API key, billed per image";
    static constexpr const char* customLine = "A custom endpoint, set in image.json";
    static constexpr const char* pickLine = "Pick a model, or renders fail.";

    // Codex, then OpenAI and OpenRouter; chips are identified by the provider's raw value.
    static std::vector<OptionChip> chips(const agent::ImageModelChoice& choice);

    // The row under the chips.
    struct Row {
        // "none" (no row), "loading", "failed", "empty" or "menu".
        std::string form = "none";
        // The menu button: the picked model's short name, else the model id, else
        // "Choose a model"; the maker beside it; the picked model's facts as help.
        std::string title;
        std::string maker;
        std::string help;
        std::string accessibleName;
        std::string accessibleValue;
        // The lines under the row: the list's failure or the missing model, and a failed save.
        std::vector<std::string> details;
        bool operator==(const Row&) const = default;
    };
    static Row row(const agent::ImageModelChoice& choice);

    // The provider whose model list the row needs and has not asked for; nothing otherwise.
    static std::optional<ImageProvider> listWanted(const agent::ImageModelChoice& choice);
};

} // namespace korvanta::app
