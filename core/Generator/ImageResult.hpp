#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Generator/ImageUsage.hpp"

namespace korvanta {

// What a finished render wrote and reported.
struct ImageResult {
    // The written image files, in the order of their names.
    std::vector<std::filesystem::path> images;
    std::filesystem::path outputDir;
    double seconds = 0;
    std::string model;
    std::optional<ImageUsage> usage;
    std::optional<double> cost;
    // The Codex thread of the render; none for HTTP.
    std::optional<std::string> threadID;
    // The agent messages of a Codex render; empty for HTTP.
    std::vector<std::string> messages;
};

} // namespace korvanta
