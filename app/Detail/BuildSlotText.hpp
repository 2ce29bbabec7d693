#pragma once

#include <optional>
#include <string>

#include <QString>

#include "app/Project/BuildAppearance.hpp"

namespace korvanta::app {

// The words of a build slot: the caption of the step a running build is at, the direction's
// caption, the slot's accessible name and the help texts of its buttons.
class BuildSlotText {
public:
    // The main build's direction, which has no caption.
    static constexpr const char* mainDirection = "main";

    // "Preparing", "Drawing layers", "Fitting layers", "Packing", "Reviewing"; "Building" for any
    // other stage or none.
    static QString doing(const std::optional<std::string>& stage);
    // Nothing for the main direction, else the direction's name.
    static QString caption(const std::string& direction);
    // The title, ", ", "build" (or the direction and " build"), and while the build runs ", " and
    // its step in lower case: "Harbor, bold build, drawing layers".
    static QString accessibleName(const QString& title, const std::string& direction,
                                  const std::optional<std::optional<std::string>>& runningStage);
    // "Default", "Dark", "Clear", "Tinted" and "Show the … appearance".
    static QString label(BuildAppearance appearance);
    static QString appearanceHelp(BuildAppearance appearance);
    static QString toneHelp(bool dark);
    static QString layersHelp(bool shown);
    // What a build whose appearance renders are gone says, with the command that renders them
    // again: "… run: korvanta build set-001/sun" (and "--direction bold" for another direction).
    static QString rendersGone(const std::string& set, const std::string& slug, const std::string& direction);
    // Whether a slot holds a full-size image request: within two slots of the band.
    static bool near(long index, long band);
};

} // namespace korvanta::app
