#pragma once

#include <optional>
#include <string>
#include <vector>

#include <dirent.h>

namespace korvanta {

// A set folder's entries as a listing sees them: its icon folders by name (every valid slug, in
// listing order), and the slugs marked as changing (".<slug>.commit" beside the icon).
struct SetEntries {
    std::vector<std::string> names;
    std::vector<std::string> marked; // sorted

    // Reads the rest of an open folder listing.
    static SetEntries read(DIR* dir);
    // Reads a whole open folder from its start (the descriptor's position moves to its end);
    // nothing when it cannot be read.
    static std::optional<SetEntries> read(int folder);
    bool changing(const std::string& slug) const;
};

} // namespace korvanta
