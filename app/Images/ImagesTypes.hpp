#pragma once

namespace korvanta::app {

// The image types for QML, in the module "Korvanta.Images": `PipelineImage` and the pipeline
// handle the project model hands out. Registered once, before any window is loaded.
class ImagesTypes {
public:
    static constexpr const char* uri = "Korvanta.Images";
    static void registerTypes();
};

} // namespace korvanta::app
