#pragma once

#include <string>
#include <vector>

#include <QSettings>

namespace korvanta::app {

// The project folders the user opened, newest first, each once, by their paths' bytes. Stored as
// a list of texts, each path in its PathText form (a path that is not UTF-8 as its file URL).
struct RecentProjects {
    static constexpr const char* key = "recentProjects";

    std::vector<std::string> paths;

    // The stored list without the folders that are gone; absent or not a list of texts reads empty.
    static RecentProjects load(const QSettings& settings);
    // Writes the whole list.
    void store(QSettings& settings) const;
    // Moves the path to the front.
    void add(const std::string& path);
    void remove(const std::string& path);

    bool operator==(const RecentProjects&) const = default;
};

} // namespace korvanta::app
