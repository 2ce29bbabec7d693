/*
 * Builds the English prompts that ask an image model for the parts of a layered icon: the ground,
 * its Dark version, and each layer in its usual or Dark form. Each prompt is joined from fixed
 * text, the plan's own words and shared fragments, and nothing is kept between calls. The
 * fragments carry their own spaces and full stops, so changing how one ends means checking the
 * prompts that use it. A key passed by the caller replaces the layer's own for that prompt.
 */
#include "core/Layers/LayerPrompts.hpp"

namespace korvanta {

namespace {

// Gives a phrase and not a sentence: callers put a comma before it and a full stop after it.
std::string_view background(LayerPlan::Key key) {
    switch (key) {
    case LayerPlan::Key::magenta:
        return "alone on a flat, solid, pure magenta (#FF00FF) background that fills everything around it, with no "
               "shadow, glow or gradient on the magenta";
    case LayerPlan::Key::black:
        return "alone on a flat, solid, pure black (#000000) background that fills everything around it";
    case LayerPlan::Key::clear:
        break;
    }
    return "alone on a fully transparent background (real alpha channel, no backdrop, no checkerboard, no cast "
           "shadow)";
}

// An unset and an empty text both give nothing, so the prompt never holds a bare "Leave out". The
// trailing space lets the next sentence follow directly, and an empty result leaves no gap.
std::string withoutPart(const LayerPlan::Layer& layer) {
    if (!layer.without || layer.without->empty()) {
        return {};
    }
    return "Leave out " + *layer.without + ". ";
}

std::string shadowPart(const LayerPlan::Layer& layer) {
    if (!layer.shadow || layer.shadow->empty()) {
        return {};
    }
    return "Keep " + *layer.shadow + " exactly as in Image 1, drawn on this part. ";
}

// A dimmed ground is only a step darker, so the sentence about a background that changes colour is
// dropped for it. It stays for the other kinds.
std::string lightPart(const LayerPlan& plan) {
    if (plan.dark.kind == LayerPlan::Dark::Kind::dim) {
        return {};
    }
    return "Light it with neutral white light: no colour cast or reflection from the background around it, since "
           "the background changes colour in dark mode. ";
}

// Unlike the other fragments this one starts with a space, because it comes last, after a finished
// sentence.
std::string clearPart(LayerPlan::Key key) {
    if (key != LayerPlan::Key::clear) {
        return {};
    }
    return " Everything around it must be real transparent pixels, alpha zero, even where it runs to the edge of "
           "the square; never paint a grey and white checkerboard. Output a PNG with transparency.";
}

} // namespace

// keep and remove are set into running sentences and a full stop is added after each, so they
// should be phrases without one of their own.
std::string LayerPrompts::ground(const LayerPlan& plan) {
    return "Square image. Edit Image 1. Image 1 is an app icon. Output only its background: " + plan.ground.keep +
           ". Remove " + plan.ground.remove +
           ". Paint what lies behind them so the background carries on naturally. Fill the whole square edge to "
           "edge, the four corners included: no rounded tile shape, no border, no transparency. Keep the same "
           "colours, lighting, texture, grain and detail at the same scale and in the same place as in Image 1. No "
           "text, no watermark.";
}

// Here Image 1 is spoken of as the background itself, where ground speaks of it as the whole icon.
std::string LayerPrompts::darkGround() {
    return "Square image. Edit Image 1. Make the dark-mode version of this app icon background, the way Apple's "
           "dark appearance does: the same picture, layout, texture and scale, its colours stepped down to a deep, "
           "low-light shade of the same hues, lit areas dimmed to match, so light objects placed on it stand out. "
           "Keep it edge to edge with no tile shape, no border and no transparency. No text, no watermark.";
}

std::string LayerPrompts::darkGround(std::string_view words) {
    return "Square image. Edit Image 1. Make the dark-mode version of this app icon background: " +
           std::string(words) +
           ". Keep the same picture, layout, texture, grain and scale as Image 1; change only its colours and "
           "light as described. Keep it edge to edge with no tile shape, no border and no transparency. No text, "
           "no watermark.";
}

// Gives a prompt for just the two kinds where Dark::drawn() is true. Nothing means that the ground
// is made without the image model, so a new kind has to be placed the same way here and in
// drawn().
std::optional<std::string> LayerPrompts::darkGround(const LayerPlan& plan) {
    switch (plan.dark.kind) {
    case LayerPlan::Dark::Kind::generate:
        return darkGround();
    case LayerPlan::Dark::Kind::describe:
        return darkGround(std::string_view(plan.dark.text));
    case LayerPlan::Dark::Kind::tone:
    case LayerPlan::Dark::Kind::dim:
    case LayerPlan::Dark::Kind::invert:
        break;
    }
    return std::nullopt;
}

std::string LayerPrompts::layer(const LayerPlan& plan, const LayerPlan::Layer& layer,
                                std::optional<LayerPlan::Key> key) {
    // Used from here on in place of layer.key, so that the background phrase and the closing
    // transparency sentence agree. With a layer key of magenta and clear passed in, both speak of
    // transparency.
    const LayerPlan::Key effective = key.value_or(layer.key);
    // A layer shown only in Dark is not in Image 1, so the text below, which asks for it exactly
    // as drawn there, could not be followed.
    if (layer.only == LayerPlan::Layer::Only::dark) {
        return darkOnly(layer, effective);
    }
    return "Square image. Edit Image 1. Image 1 is an app icon. Output only " + layer.what + ", " +
           std::string(background(effective)) +
           ". Keep it exactly as drawn in Image 1: the same position in the square, the same size, perspective, "
           "colours, lighting, texture and detail. Draw it complete, including any part another object covers in "
           "Image 1. " +
           withoutPart(layer) + shadowPart(layer) + lightPart(plan) + leaveOut(plan, layer) +
           ". No text, no watermark." + clearPart(effective);
}

// Asks for the same place and about the same size but not an exact copy, since words change the
// look. The shadow and neutral light sentences of layer are therefore not part of it.
std::string LayerPrompts::layerDark(const LayerPlan& plan, const LayerPlan::Layer& layer, std::string_view words,
                                    std::optional<LayerPlan::Key> key) {
    const LayerPlan::Key effective = key.value_or(layer.key);
    return "Square image. Edit Image 1. Image 1 is an app icon in its light appearance. Output only the dark-mode "
           "version of " +
           layer.what + ": " + std::string(words) + ", " + std::string(background(effective)) +
           ". Put it where that part is in Image 1, at about the same size, and draw it in the same style: the "
           "same rendering, lighting direction, texture and level of detail. Draw it complete. " +
           withoutPart(layer) + leaveOut(plan, layer) + ". No text, no watermark." + clearPart(effective);
}

// Needs no plan: nothing in Image 1 belongs to this part, so one fixed sentence leaves out
// everything there instead of the list from leaveOut.
std::string LayerPrompts::darkOnly(const LayerPlan::Layer& layer, LayerPlan::Key key) {
    return "Square image. Edit Image 1. Image 1 is an app icon in its light appearance. Output only a new part for "
           "its dark-mode version: " +
           layer.what + ", " + std::string(background(key)) +
           ". Draw it in the same style as Image 1: the same rendering, lighting direction, texture and level of "
           "detail, placed in the square as described. " +
           withoutPart(layer) +
           "Leave out everything that is in Image 1: its background and every part on it. No text, no watermark." +
           clearPart(key);
}

// Names the ground and the other parts of Image 1 that must not appear. For a moon beside a star
// and a cloud on blue sky it gives "Leave out the background (blue sky) and a star; a cloud". The
// full stop is left to the caller.
std::string LayerPrompts::leaveOut(const LayerPlan& plan, const LayerPlan::Layer& layer) {
    std::string sentence = "Leave out the background (" + plan.ground.keep + ")";
    bool first = true;
    for (const auto& other : plan.layers) {
        // The layer itself is recognised by name alone, so another layer of the same name is
        // skipped with it. Layers shown only in Dark are not in Image 1 and need no mention.
        if (other.name == layer.name || other.only == LayerPlan::Layer::Only::dark) {
            continue;
        }
        // The first part joins with "and", later ones with a semicolon; first changes only when a
        // part is added, so skipped layers do not upset the wording.
        sentence += (first ? " and " : "; ") + other.what;
        first = false;
    }
    return sentence;
}

} // namespace korvanta
