#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvanta {

class OpenFolder;

// Frees a finished build's bulky intermediates: the drawn layers, the appearance renders and the
// zoom sheets. The record, plan, rounds, sources, package and hero stay. Nothing is reached
// through a link: a link in the place of "layers", "out", "out/renders" or a zoom sheet is
// counted and removed as the link itself, and nothing it points at is measured or touched.
class BuildPrune {
public:
    struct Result {
        // "layers", "out/renders", "out/zoom-<n>.png", in that order.
        std::vector<std::string> removed;
        std::int64_t bytes = 0;

        friend bool operator==(const Result&, const Result&) = default;
    };

    // Lists what is there to remove and its size; removes it unless dryRun. The first failed
    // removal throws StoreError::io and leaves the entries after it. The folder itself must not
    // be a link (StoreError::io otherwise).
    static Result prune(const std::filesystem::path& folder, bool dryRun);
    // The same in a build folder the caller opened; `shown` is its path for messages.
    static Result prune(const OpenFolder& folder, const std::filesystem::path& shown, bool dryRun);

    // The bytes of a file, or of every regular file below a folder (links not followed); 0 for
    // a missing path. Never throws.
    static std::int64_t size(const std::filesystem::path& path);
};

} // namespace korvanta
