#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "app/Images/ImageBox.hpp"
#include "app/Images/PipelineImageRequest.hpp"

namespace korvanta::app {

// The few most recently used full-size images, most recent first. Every operation holds the
// list's mutex for its whole run; safe from any thread.
class RecentImages {
public:
    explicit RecentImages(std::size_t capacity) : capacity_(capacity) {}

    // The image of an equal request, moved to the front (a lookup counts as a use); else null.
    ImageBox image(const PipelineImageRequest& request);
    // Puts the image at the front as the only entry for its request, then drops the least
    // recently used entries past the capacity.
    void insert(ImageBox box, const PipelineImageRequest& request);
    void clear();

    std::size_t capacity() const { return capacity_; }
    // The requests held, most recent first.
    std::vector<PipelineImageRequest> requests() const;

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<std::pair<PipelineImageRequest, ImageBox>> entries_;
};

} // namespace korvanta::app
