#include "app/Options/ImageModelSection.hpp"

#include "agent/ImageChoice/ImageModelTexts.hpp"

namespace korvanta::app {

using agent::ImageModelChoice;

std::vector<OptionChip> ImageModelSection::chips(const ImageModelChoice& choice) {
    std::vector<OptionChip> chips;
    OptionChip codex;
    codex.id = rawValue(ImageProvider::codex);
    codex.title = displayName(ImageProvider::codex);
    codex.on = choice.provider() == ImageProvider::codex;
    codex.enabled = choice.canSelect(ImageProvider::codex);
    codex.help = codexHelp;
    chips.push_back(codex);
    for (ImageProvider provider : ImageModelChoice::listedProviders()) {
        OptionChip chip;
        chip.id = rawValue(provider);
        chip.title = displayName(provider);
        if (choice.hasKey(provider)) {
            chip.on = choice.provider() == provider;
            chip.enabled = choice.canSelect(provider);
            chip.help = keyedHelp;
        } else {
            chip.symbol = "plus";
            chip.leaves = true;
            chip.help = "Add a " + displayName(provider) + " API key in Settings";
        }
        chips.push_back(std::move(chip));
    }
    return chips;
}

namespace {

bool modelRow(ImageProvider provider) { return provider == ImageProvider::openai || provider == ImageProvider::openrouter; }

// OpenAI always has a list (the fetched one, else the built-in one); OpenRouter's is its
// entry, loading while it has none.
ImageModelChoice::ModelList listOf(const ImageModelChoice& choice, ImageProvider provider) {
    if (provider == ImageProvider::openai) {
        return ImageModelChoice::ModelList::loaded(choice.options(provider));
    }
    auto found = choice.lists().find(provider);
    return found != choice.lists().end() ? found->second : ImageModelChoice::ModelList::loading();
}

} // namespace

ImageModelSection::Row ImageModelSection::row(const ImageModelChoice& choice) {
    Row row;
    const ImageProvider provider = choice.provider();
    if (provider == ImageProvider::custom) {
        row.details.push_back(customLine);
    } else if (modelRow(provider)) {
        const ImageModelChoice::ModelList list = listOf(choice, provider);
        const std::optional<std::string> model = choice.model(provider);
        using State = ImageModelChoice::ModelList::State;
        if (list.state == State::loading) {
            row.form = "loading";
        } else if (list.state == State::failed) {
            row.form = "failed";
        } else if (list.options.empty()) {
            row.form = "empty";
        } else {
            row.form = "menu";
            const std::optional<ImageModelOption> picked = choice.pickedOption(provider);
            row.accessibleName = displayName(provider) + " model";
            if (picked) {
                row.title = agent::ImageModelTexts::shortName(*picked);
                row.maker = agent::ImageModelTexts::maker(*picked).value_or("");
                row.help = agent::ImageModelTexts::menuSubtitle(*picked);
                row.accessibleValue = picked->name + ", " + agent::ImageModelTexts::summary(*picked);
            } else if (model) {
                row.title = *model;
                row.accessibleValue = *model;
            } else {
                row.title = "Choose a model";
                row.accessibleValue = "None chosen";
            }
        }
        if (list.state == State::failed) {
            row.details.push_back(list.message);
        } else if (!model) {
            row.details.push_back(pickLine);
        }
    }
    // A choice that could not be saved is not in image.json: the tool renders with the old one.
    if (choice.problem()) {
        row.details.push_back(*choice.problem());
    }
    return row;
}

std::optional<ImageProvider> ImageModelSection::listWanted(const ImageModelChoice& choice) {
    const ImageProvider provider = choice.provider();
    if (!modelRow(provider) || choice.lists().contains(provider)) {
        return std::nullopt;
    }
    return provider;
}

} // namespace korvanta::app
