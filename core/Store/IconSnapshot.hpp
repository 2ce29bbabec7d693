#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/Base/FileStamp.hpp"
#include "core/Store/Icon.hpp"

namespace korvanta {

// One icon as read: its record, where it lies and the stamp of its image at that moment.
struct IconSnapshot {
    IconSnapshot(Icon icon, std::string setID, std::filesystem::path folder, std::filesystem::path imageURL,
                 std::optional<FileStamp> stamp)
        : id(setID + "/" + icon.slug), icon(std::move(icon)), setID(std::move(setID)), folder(std::move(folder)),
          imageURL(std::move(imageURL)), stamp(stamp) {}

    std::string id; // "set-001/blue-glass", fixed once built
    Icon icon;
    std::string setID;
    std::filesystem::path folder;
    std::filesystem::path imageURL;
    std::optional<FileStamp> stamp;

    friend bool operator==(const IconSnapshot&, const IconSnapshot&) = default;
};

} // namespace korvanta
