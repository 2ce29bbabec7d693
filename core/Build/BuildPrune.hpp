#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvanta {

// Frees a finished build's bulky intermediates: the drawn layers, the appearance renders and the
// zoom sheets. The record, plan, rounds, sources, package and hero stay.
class BuildPrune {
public:
    struct Result {
        // "layers", "out/renders", "out/zoom-<n>.png", in that order.
        std::vector<std::string> removed;
        std::int64_t bytes = 0;

        friend bool operator==(const Result&, const Result&) = default;
    };

    // Lists what is there to remove and its size; removes it unless dryRun. The first failed
    // removal throws StoreError::io and leaves the entries after it.
    static Result prune(const std::filesystem::path& folder, bool dryRun);

    // The bytes of a file, or of every regular file below a folder (links not followed); 0 for
    // a missing path. Never throws.
    static std::int64_t size(const std::filesystem::path& path);
};

} // namespace korvanta
