#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Composer/IconDrag.hpp"

namespace korvanta::app {

// What a drag of icons from the library carries: the icons by set id and slug, in the order the
// grid chose. On the clipboard or in a drag it is a JSON object under the MIME type `mimeType`,
// `{"icons":[{"set":"set-001","slug":"sun"}]}`; no other flavour is offered, so other
// applications receive nothing they can use. The reader looks every icon up again in the open
// project.
struct IconDragItems {
    std::vector<IconDrag> icons;

    // The application's bundle identifier followed by ".icon-ref", as a MIME type.
    static constexpr std::string_view mimeType = "application/x-app.korvanta.Korvanta.icon-ref";

    // Compact JSON.
    std::string encode() const;
    // A missing key or a value of another type fails the whole payload; members it does not
    // know are ignored.
    static std::optional<IconDragItems> decode(std::string_view data);

    bool operator==(const IconDragItems&) const = default;
};

} // namespace korvanta::app

template <>
struct std::hash<korvanta::app::IconDragItems> {
    std::size_t operator()(const korvanta::app::IconDragItems& items) const noexcept {
        std::size_t seed = items.icons.size();
        for (const auto& icon : items.icons) {
            seed ^= std::hash<korvanta::app::IconDrag>{}(icon) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
