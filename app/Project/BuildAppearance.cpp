/*
 * Converts the preview looks to and from their text and tells which of them come in a light and a
 * dark form.
 */
#include "app/Project/BuildAppearance.hpp"

namespace korvanta::app {

std::string_view rawValue(BuildAppearance appearance) {
    switch (appearance) {
    case BuildAppearance::standard:
        return "Default";
    case BuildAppearance::dark:
        return "Dark";
    case BuildAppearance::clear:
        return "Clear";
    case BuildAppearance::tinted:
        return "Tinted";
    }
    return "Default";
}

std::optional<BuildAppearance> buildAppearanceFromRawValue(std::string_view text) {
    // Searching through rawValue keeps both directions in step. The match is exact, so "dark"
    // gives nothing.
    for (auto appearance : {BuildAppearance::standard, BuildAppearance::dark, BuildAppearance::clear,
                            BuildAppearance::tinted}) {
        if (rawValue(appearance) == text) {
            return appearance;
        }
    }
    return std::nullopt;
}

bool hasTone(BuildAppearance appearance) {
    return appearance == BuildAppearance::clear || appearance == BuildAppearance::tinted;
}

} // namespace korvanta::app
