/*
 * Builds each menu's entries from the passed flags alone, in the order they are pushed.
 */
#include "app/Detail/DetailMenu.hpp"

namespace korvanta::app {

std::vector<DetailMenu::Item> DetailMenu::items(const Concept& render) {
    std::vector<Item> items{Item{Action::showPrompt, "Show Prompt"}};
    if (render.icon) {
        items.push_back(Item{Action::previewAsWindowIcon, "Preview as Window Icon", render.hasImage, true,
                             render.previewing});
    }
    return items;
}

std::vector<DetailMenu::Item> DetailMenu::items(const Build& build) {
    std::vector<Item> items;
    if (build.openablePackage) {
        items.push_back(Item{Action::openPackage, "Open Package"});
        items.push_back(Item{Action::revealPackage, "Show in File Manager"});
    } else {
        // Shares its title with the package entry above, so only the action tells the two apart.
        items.push_back(Item{Action::revealFolder, "Show in File Manager"});
    }
    // A default Item carries Action::none, which is what divider() tests for.
    items.push_back(Item{});
    items.push_back(Item{Action::remove, "Remove", !build.running});
    return items;
}

} // namespace korvanta::app
