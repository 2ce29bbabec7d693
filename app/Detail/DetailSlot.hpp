#pragma once

#include <optional>

#include <QString>

#include "app/Images/PipelineImageRequest.hpp"

namespace korvanta::app {

// One slot of the detail carousel as its delegate shows it: the concept render or one build,
// with the images it asks for and what its controls offer. Compared whole, so that an unchanged
// slot is not redrawn.
struct DetailSlot {
    // "concept", or "build:" and the direction.
    QString key;
    bool isConcept = true;
    QString direction;
    // One line for assistive technology.
    QString accessibleName;
    // The direction's caption; empty for the main build and the concept slot.
    QString caption;
    // The step a running build is at ("Fitting layers"); empty while it does not run.
    QString badge;
    bool running = false;
    // A build whose picture is not made yet shows an outlined tile with a working dot.
    bool hasHero = true;
    // The full-size image while the slot is within two slots of the front; none otherwise.
    std::optional<PipelineImageRequest> image;
    // What shows until the image lands (the concept slot's grid thumbnail).
    std::optional<PipelineImageRequest> placeholder;
    // The appearance buttons (more than one rendition) and the layers toggle.
    bool hasRenders = false;
    bool hasLayers = false;
    // Said under the build when the renders its record names are gone; empty otherwise.
    QString rendersNote;

    bool operator==(const DetailSlot&) const = default;
};

} // namespace korvanta::app
