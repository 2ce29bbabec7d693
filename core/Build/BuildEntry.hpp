#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Base/FileStamp.hpp"

namespace korvanta {

// One build direction of an icon as the application shows it: the live run, the record, the hero
// image, the package and the layers, every image with the stamp it had when read. Two entries
// compare equal only when nothing shown of them changed.
struct BuildEntry {
    struct File {
        std::filesystem::path url;
        FileStamp stamp;

        friend bool operator==(const File&, const File&) = default;
    };

    struct Layer {
        std::string name;
        std::optional<File> image;
        std::optional<File> dark;
        std::optional<File> tinted;
        std::optional<std::string> only;

        friend bool operator==(const Layer&, const Layer&) = default;
    };

    std::string direction;
    std::filesystem::path folder;
    // Present only while the run is live.
    std::optional<BuildRun> running;
    std::optional<BuildRecord> record;
    std::optional<File> hero;
    std::optional<std::filesystem::path> package;
    std::optional<Layer> ground;
    std::vector<Layer> layers;

    const std::string& id() const { return direction; }

    friend bool operator==(const BuildEntry&, const BuildEntry&) = default;
};

} // namespace korvanta
