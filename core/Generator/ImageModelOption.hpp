#pragma once

#include <optional>
#include <string>

#include "core/Generator/ImagePrice.hpp"

namespace korvanta {

// One image model a provider offers, as the model menus and the settings list it.
struct ImageModelOption {
    // The provider's model identifier: what a render sends as its model.
    std::string id;
    // The name shown to the user.
    std::string name;
    // One short line about the model.
    std::optional<std::string> note;
    // Whether the model is among the tested ones.
    bool tested = false;
    // Whether it draws a transparent background; none when unknown.
    std::optional<bool> transparency;
    // The model's listed price; none when none is known.
    std::optional<ImagePrice> price;

    friend bool operator==(const ImageModelOption&, const ImageModelOption&) = default;
};

} // namespace korvanta
