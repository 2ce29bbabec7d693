#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Project/BuildIndex.hpp"

namespace korvanta::app {

// A few build indexes read ahead of need, the most recently warmed first, so that opening an
// icon shows its builds at once. GUI thread only.
class WarmBuilds {
public:
    WarmBuilds(std::size_t capacity, BuildIndex::Timing timing) : capacity_(capacity), timing_(timing) {}
    ~WarmBuilds() { closeAll(); }
    WarmBuilds(const WarmBuilds&) = delete;
    WarmBuilds& operator=(const WarmBuilds&) = delete;

    // Makes the icon's index warm and first; an index already warm is moved, not re-read.
    void warm(const std::shared_ptr<ProjectStore>& store, const std::string& set, const std::string& slug);
    // Takes the index of the key out of the list, open and unchanged; nothing when none is warm.
    std::unique_ptr<BuildIndex> take(const std::string& key);
    // Reloads every index with `all`, else those whose keys are given.
    void reload(const std::set<std::string>& keys, bool all);
    void closeAll();

    const std::vector<std::unique_ptr<BuildIndex>>& indexes() const { return indexes_; }

private:
    std::size_t capacity_;
    BuildIndex::Timing timing_;
    std::vector<std::unique_ptr<BuildIndex>> indexes_;
};

} // namespace korvanta::app
