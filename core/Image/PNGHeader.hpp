#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace korvanta {

// What a PNG file is, read from its signature and IHDR chunk without touching the image data.
struct PNGHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint8_t colorType = 0; // 0, 2, 3, 4 or 6
    // The image can hold transparency: colour type 4 or 6, or a tRNS chunk before the image data.
    bool hasAlpha = false;

    static constexpr std::array<std::uint8_t, 8> signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    // Nothing for anything that is not a readable PNG with a valid IHDR. Never throws.
    static std::optional<PNGHeader> read(const std::filesystem::path& url);
    // The same from an open file, read at absolute offsets (the file position is not used).
    static std::optional<PNGHeader> read(int fd);

    friend bool operator==(const PNGHeader&, const PNGHeader&) = default;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::PNGHeader> {
    std::size_t operator()(const korvanta::PNGHeader& header) const noexcept {
        std::size_t h = std::hash<std::int64_t>()(header.width);
        h = h * 31 + std::hash<std::int64_t>()(header.height);
        h = h * 31 + header.colorType;
        return h * 31 + (header.hasAlpha ? 1 : 0);
    }
};
