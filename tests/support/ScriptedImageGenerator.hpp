#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/ImageGenerator.hpp"

namespace korvanta::test {

// Test renders: a 1254 px frame with the icon tile in its place, on a white ground or on
// nothing (transparent).
std::string tileRender(bool transparent, std::uint32_t tileColour = 0x2050C0FFu);

// An image generator that answers each call with the next step of its script: some images
// (written into the request's output folder) or a failure. Records every request.
class ScriptedImageGenerator : public ImageGenerator {
public:
    struct Step {
        std::vector<std::string> images; // PNG bytes
        std::optional<ImageFailure> failure;
        std::string model = "scripted-model";
    };

    explicit ScriptedImageGenerator(std::vector<Step> steps, bool drawsTransparency = true)
        : steps_(std::move(steps)), drawsTransparency_(drawsTransparency) {}

    std::string tool() const override { return "scripted-images"; }
    ImageResult run(const ImageRequest& request) override;
    bool drawsTransparency(const std::optional<std::string>&) const override { return drawsTransparency_; }

    std::vector<ImageRequest> requests() const;
    // Runs at the start of every call, before its step (to look at or change the world meanwhile).
    std::function<void(std::size_t call)> onRun;

private:
    std::vector<Step> steps_;
    bool drawsTransparency_;
    mutable std::mutex mutex_;
    std::vector<ImageRequest> requests_;
};

} // namespace korvanta::test
