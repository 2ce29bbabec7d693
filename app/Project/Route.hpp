#pragma once

#include <optional>
#include <string>

namespace korvanta::app {

// What a project window shows: a grid of icons (the library, one set, the favourites, the
// archive) or the detail view of one icon.
struct Route {
    enum class Kind { library, set, favorites, archived, icon };

    Kind kind = Kind::library;
    std::string set;  // the set of `set` and `icon`
    std::string slug; // the icon of `icon`

    static Route library() { return {}; }
    static Route ofSet(std::string id) { return {Kind::set, std::move(id), {}}; }
    static Route favorites() { return {Kind::favorites, {}, {}}; }
    static Route archived() { return {Kind::archived, {}, {}}; }
    static Route icon(std::string set, std::string slug) { return {Kind::icon, std::move(set), std::move(slug)}; }

    bool isGrid() const { return kind != Kind::icon; }
    bool operator==(const Route&) const = default;
};

} // namespace korvanta::app
