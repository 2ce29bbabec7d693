/*
 * Compares the prompts built from a plan with their full expected wording, so changing a single
 * word in them fails a test. Almost all of it starts from samplePlan, whose three layers differ in
 * mode, key and optional texts. Which sentences appear depends on the plan's kind of dark ground,
 * the key behind the part, the layer's own texts and the other layers that have to be left out.
 * The tests vary these in turn, and some compare one prompt function with another to show that it
 * hands the work on.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Layers/LayerPrompts.hpp"

using namespace korvanta;

namespace {

using Layer = LayerPlan::Layer;
using Key = LayerPlan::Key;

// What is not set here keeps the Layer defaults, so the layer is on the magenta key, is shown in
// both modes and has no extra texts.
Layer named(std::string name, std::string what) {
    Layer layer;
    layer.name = std::move(name);
    layer.what = std::move(what);
    return layer;
}

// Layers A (shown everywhere), B (only in Dark) and C (only in Default), bottom to top.
LayerPlan samplePlan() {
    // The tests reach these layers by index: sun is 0, moon is 1 and star is 2.
    Layer sun = named("sun", "the yellow sun");
    Layer moon = named("moon", "a crescent moon");
    // Differs from the default magenta, so a test can tell whether a prompt took the layer's own
    // key or one passed in.
    moon.key = Key::black;
    moon.only = Layer::Only::dark;
    Layer star = named("star", "a small star");
    star.only = Layer::Only::light;
    // The star alone carries the two optional texts, so the sentences made from them can appear in
    // its prompts and must be absent from those of the other layers.
    star.without = "the sparkle";
    star.shadow = "the glow under it";
    return LayerPlan{{"a blue sky with soft clouds", "the sun and the hill"}, LayerPlan::Dark::generate(),
                     {sun, moon, star}, {}, "yes"};
}

// Follows the usual last sentence when the key is clear, hence the leading space. Prompts on
// magenta or black end without it.
const char* const clearEnd =
    " Everything around it must be real transparent pixels, alpha zero, even where it runs to the edge of the "
    "square; never paint a grey and white checkerboard. Output a PNG with transparency.";

} // namespace

TEST(LayerPromptsTest, Version) { EXPECT_EQ(LayerPrompts::version, "1"); }

TEST(LayerPromptsTest, Ground) {
    // The plan's two texts are set into sentences that supply the full stop, so the sample texts
    // carry none of their own.
    EXPECT_EQ(LayerPrompts::ground(samplePlan()),
              "Square image. Edit Image 1. Image 1 is an app icon. Output only its background: a blue sky with soft "
              "clouds. Remove the sun and the hill. Paint what lies behind them so the background carries on "
              "naturally. Fill the whole square edge to edge, the four corners included: no rounded tile shape, no "
              "border, no transparency. Keep the same colours, lighting, texture, grain and detail at the same scale "
              "and in the same place as in Image 1. No text, no watermark.");
}

TEST(LayerPromptsTest, DarkGrounds) {
    const std::string generic =
        "Square image. Edit Image 1. Make the dark-mode version of this app icon background, the way Apple's dark "
        "appearance does: the same picture, layout, texture and scale, its colours stepped down to a deep, "
        "low-light shade of the same hues, lit areas dimmed to match, so light objects placed on it stand out. Keep "
        "it edge to edge with no tile shape, no border and no transparency. No text, no watermark.";
    const std::string described =
        "Square image. Edit Image 1. Make the dark-mode version of this app icon background: deep navy with a few "
        "stars. Keep the same picture, layout, texture, grain and scale as Image 1; change only its colours and "
        "light as described. Keep it edge to edge with no tile shape, no border and no transparency. No text, no "
        "watermark.";
    // Without an argument the generic wording comes back, and with a text the described one. The
    // overload that takes a plan picks between the two from the plan's dark setting.
    EXPECT_EQ(LayerPrompts::darkGround(), generic);
    EXPECT_EQ(LayerPrompts::darkGround("deep navy with a few stars"), described);

    LayerPlan plan = samplePlan();
    EXPECT_EQ(LayerPrompts::darkGround(plan), generic);
    plan.dark = LayerPlan::Dark::describe("deep navy with a few stars");
    EXPECT_EQ(LayerPrompts::darkGround(plan), described);
    // A toned, dimmed or inverted ground needs no new image, so there is no prompt at all, which
    // is different from an empty one.
    for (auto dark : {LayerPlan::Dark::tone("#1c1c1e"), LayerPlan::Dark::dim(), LayerPlan::Dark::invert()}) {
        plan.dark = dark;
        EXPECT_EQ(LayerPrompts::darkGround(plan), std::nullopt);
    }
}

TEST(LayerPromptsTest, Layers) {
    const LayerPlan plan = samplePlan();
    // The leave-out sentence names the star but not the moon: the moon exists only in Dark, so it
    // is not in the icon being edited. The layer being drawn is not listed either.
    EXPECT_EQ(LayerPrompts::layer(plan, plan.layers[0]),
              "Square image. Edit Image 1. Image 1 is an app icon. Output only the yellow sun, alone on a flat, solid, "
              "pure magenta (#FF00FF) background that fills everything around it, with no shadow, glow or gradient "
              "on the magenta. Keep it exactly as drawn in Image 1: the same position in the square, the same size, "
              "perspective, colours, lighting, texture and detail. Draw it complete, including any part another "
              "object covers in Image 1. Light it with neutral white light: no colour cast or reflection from the "
              "background around it, since the background changes colour in dark mode. Leave out the background (a "
              "blue sky with soft clouds) and a small star. No text, no watermark.");
    // The star's own texts come after the request to draw it complete and before the sentence
    // about light: first what to leave out, then the shadow to keep.
    EXPECT_EQ(LayerPrompts::layer(plan, plan.layers[2]),
              "Square image. Edit Image 1. Image 1 is an app icon. Output only a small star, alone on a flat, solid, "
              "pure magenta (#FF00FF) background that fills everything around it, with no shadow, glow or gradient "
              "on the magenta. Keep it exactly as drawn in Image 1: the same position in the square, the same size, "
              "perspective, colours, lighting, texture and detail. Draw it complete, including any part another "
              "object covers in Image 1. Leave out the sparkle. Keep the glow under it exactly as in Image 1, drawn "
              "on this part. Light it with neutral white light: no colour cast or reflection from the background "
              "around it, since the background changes colour in dark mode. Leave out the background (a blue sky "
              "with soft clouds) and the yellow sun. No text, no watermark.");
    // A layer only in Dark gets the dark-only prompt on its own key.
    EXPECT_EQ(LayerPrompts::layer(plan, plan.layers[1]), LayerPrompts::darkOnly(plan.layers[1], Key::black));
    // A key passed in overrides the layer's own, which is black here.
    EXPECT_EQ(LayerPrompts::layer(plan, plan.layers[1], Key::clear),
              LayerPrompts::darkOnly(plan.layers[1], Key::clear));
}

TEST(LayerPromptsTest, LayerOnAGivenKeyWithDimDark) {
    LayerPlan plan = samplePlan();
    plan.dark = LayerPlan::Dark::dim();
    // With a dimmed dark ground the sentence about neutral white light is gone. The key passed in
    // replaces the sun's magenta, and clear brings the closing text about transparency.
    EXPECT_EQ(LayerPrompts::layer(plan, plan.layers[0], Key::clear),
              std::string("Square image. Edit Image 1. Image 1 is an app icon. Output only the yellow sun, alone on a "
                          "fully transparent background (real alpha channel, no backdrop, no checkerboard, no cast "
                          "shadow). Keep it exactly as drawn in Image 1: the same position in the square, the same "
                          "size, perspective, colours, lighting, texture and detail. Draw it complete, including any "
                          "part another object covers in Image 1. Leave out the background (a blue sky with soft "
                          "clouds) and a small star. No text, no watermark.") +
                  clearEnd);
    // The black wording has no clause about shadow, glow or gradient on the background; the
    // magenta wording does.
    EXPECT_EQ(LayerPrompts::layer(plan, plan.layers[0], Key::black),
              "Square image. Edit Image 1. Image 1 is an app icon. Output only the yellow sun, alone on a flat, solid, "
              "pure black (#000000) background that fills everything around it. Keep it exactly as drawn in Image 1: "
              "the same position in the square, the same size, perspective, colours, lighting, texture and detail. "
              "Draw it complete, including any part another object covers in Image 1. Leave out the background (a "
              "blue sky with soft clouds) and a small star. No text, no watermark.");
    // Every other Dark case asks for neutral white light.
    for (auto dark : {LayerPlan::Dark::generate(), LayerPlan::Dark::invert(), LayerPlan::Dark::tone("#000000"),
                      LayerPlan::Dark::describe("night")}) {
        plan.dark = dark;
        // The leading space and the trailing colon tie the match to the start of the full
        // sentence. Only its presence is checked here; the exact wording is compared in the Layers
        // test.
        EXPECT_NE(LayerPrompts::layer(plan, plan.layers[0]).find(" Light it with neutral white light: "),
                  std::string::npos);
    }
}

TEST(LayerPromptsTest, DarkCopies) {
    const LayerPlan plan = samplePlan();
    // The text passed in follows the layer's own description after a colon. The star's sparkle is
    // still left out, but the sentence that keeps its glow is not used for a dark copy, and
    // neither is the one about neutral light.
    EXPECT_EQ(LayerPrompts::layerDark(plan, plan.layers[2], "a pale star"),
              "Square image. Edit Image 1. Image 1 is an app icon in its light appearance. Output only the dark-mode "
              "version of a small star: a pale star, alone on a flat, solid, pure magenta (#FF00FF) background that "
              "fills everything around it, with no shadow, glow or gradient on the magenta. Put it where that part "
              "is in Image 1, at about the same size, and draw it in the same style: the same rendering, lighting "
              "direction, texture and level of detail. Draw it complete. Leave out the sparkle. Leave out the "
              "background (a blue sky with soft clouds) and the yellow sun. No text, no watermark.");
    // A layer only in Dark still gets the dark-copy prompt here.
    EXPECT_EQ(LayerPrompts::layerDark(plan, plan.layers[1], "a glowing moon", Key::clear),
              std::string("Square image. Edit Image 1. Image 1 is an app icon in its light appearance. Output only "
                          "the dark-mode version of a crescent moon: a glowing moon, alone on a fully transparent "
                          "background (real alpha channel, no backdrop, no checkerboard, no cast shadow). Put it where "
                          "that part is in Image 1, at about the same size, and draw it in the same style: the same "
                          "rendering, lighting direction, texture and level of detail. Draw it complete. Leave out the "
                          "background (a blue sky with soft clouds) and the yellow sun; a small star. No text, no "
                          "watermark.") +
                  clearEnd);
}

TEST(LayerPromptsTest, DarkOnly) {
    const LayerPlan plan = samplePlan();
    // This function gets the layer without its plan, so it cannot name the other parts and asks
    // for everything in Image 1 to be left out instead.
    EXPECT_EQ(LayerPrompts::darkOnly(plan.layers[1], Key::black),
              "Square image. Edit Image 1. Image 1 is an app icon in its light appearance. Output only a new part for "
              "its dark-mode version: a crescent moon, alone on a flat, solid, pure black (#000000) background that "
              "fills everything around it. Draw it in the same style as Image 1: the same rendering, lighting "
              "direction, texture and level of detail, placed in the square as described. Leave out everything that "
              "is in Image 1: its background and every part on it. No text, no watermark.");
    // The star is limited to the light mode, yet the prompt is built all the same: the limit is
    // not checked here. Its sparkle is mentioned, its glow is not.
    EXPECT_EQ(LayerPrompts::darkOnly(plan.layers[2], Key::clear),
              std::string("Square image. Edit Image 1. Image 1 is an app icon in its light appearance. Output only a "
                          "new part for its dark-mode version: a small star, alone on a fully transparent background "
                          "(real alpha channel, no backdrop, no checkerboard, no cast shadow). Draw it in the same "
                          "style as Image 1: the same rendering, lighting direction, texture and level of detail, "
                          "placed in the square as described. Leave out the sparkle. Leave out everything that is in "
                          "Image 1: its background and every part on it. No text, no watermark.") +
                  clearEnd);
}

TEST(LayerPromptsTest, LeaveOut) {
    LayerPlan plan = samplePlan();
    // The result has no full stop; the prompts that use it add one. The moon is skipped for both
    // layers, since it is only in Dark.
    EXPECT_EQ(LayerPrompts::leaveOut(plan, plan.layers[0]), "Leave out the background (a blue sky with soft clouds) and a small star");
    EXPECT_EQ(LayerPrompts::leaveOut(plan, plan.layers[2]),
              "Leave out the background (a blue sky with soft clouds) and the yellow sun");

    // With no other layer to name, the sentence stops after the background, with no dangling
    // "and".
    LayerPlan single{plan.ground, LayerPlan::Dark::dim(), {plan.layers[0]}, {}, std::nullopt};
    EXPECT_EQ(LayerPrompts::leaveOut(single, single.layers[0]), "Leave out the background (a blue sky with soft clouds)");

    // Empty texts of a layer's own add no sentence; the other layers are still named.
    Layer bare = named("sun", "the yellow sun");
    // An empty text has to act like an unset one; otherwise the prompt would contain a sentence
    // with nothing in it.
    bare.without = "";
    bare.shadow = "";
    // bare is a separate object and not an element of plan.layers, so the layer being drawn cannot
    // be recognised by its address. If it were not recognised, the sun would be listed among the
    // things to leave out of its own picture.
    EXPECT_EQ(LayerPrompts::layer(plan, bare), LayerPrompts::layer(plan, plan.layers[0]));
    // The full stop and space at the end make sure that the list stops after the star.
    EXPECT_NE(LayerPrompts::layer(plan, bare).find("Leave out the background (a blue sky with soft clouds) and a small star. "),
              std::string::npos);
}

// Prompts have to stay on one line. The sweep pairs each sample layer with each key, so it also
// reaches the dark-only wording through the moon and the closing text through the clear key.
TEST(LayerPromptsTest, NoLineBreaks) {
    LayerPlan plan = samplePlan();
    for (const auto& layer : plan.layers) {
        for (auto key : LayerPlan::allKeys) {
            EXPECT_EQ(LayerPrompts::layer(plan, layer, key).find('\n'), std::string::npos);
            EXPECT_EQ(LayerPrompts::layerDark(plan, layer, "w", key).find('\n'), std::string::npos);
        }
    }
}
