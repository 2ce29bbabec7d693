#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Generator/ImageRequest.hpp"
#include "core/Generator/ImageResult.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta {

// An image back-end. A render is synchronous: run blocks until every image is written or throws
// ImageFailure (or a file-system error passed through).
class ImageGenerator {
public:
    virtual ~ImageGenerator() = default;

    // The back-end's tool name.
    virtual std::string tool() const = 0;
    virtual ImageResult run(const ImageRequest& request) = 0;
    // Whether the model (none: the default one) draws a transparent background itself.
    virtual bool drawsTransparency(const std::optional<std::string>& model) const {
        (void)model;
        return true;
    }
};

// Finished images copied into an output folder.
struct CollectedImages {
    std::filesystem::path dir;
    std::vector<std::filesystem::path> images;
};

// Copies finished image files into `into` (created with its parents), or into a fresh
// "korvanta-gen-" folder in the scratch folder, under ImageNames::output names decided by
// `count`. An image already at a name is replaced only once its successor is completely written.
// Throws StoreError::io "Cannot copy <source> to <destination>: <reason>" and stops; copies made
// before stay.
CollectedImages collect(const std::vector<std::filesystem::path>& images, std::int64_t count,
                        const std::optional<std::filesystem::path>& into, const Environment& environment);
CollectedImages collect(const std::vector<std::filesystem::path>& images, std::int64_t count,
                        const std::optional<std::filesystem::path>& into);

} // namespace korvanta
