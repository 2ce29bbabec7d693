#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Generator/ImageModelOption.hpp"

namespace korvanta::app {

class MenuContent;

// Fills a menu with image models laid out by their menu plan: the row of a current id the list
// no longer holds, the "Recommended" section, then the rest, flat or in one submenu per maker.
// Every row carries its price and transparency as its second line; the current model is
// checked. Used wherever the user picks a model (the settings' Model row, the composer).
class ImageModelMenu {
public:
    using Pick = std::function<void(const std::string& id)>;

    // Appends the rows; choosing one calls `pick` with its model id.
    static void add(MenuContent& menu, const std::vector<ImageModelOption>& options,
                    const std::optional<std::string>& current, Pick pick);
};

} // namespace korvanta::app
