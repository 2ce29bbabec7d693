#include "app/Images/RecentImages.hpp"

#include <algorithm>

namespace korvanta::app {

ImageBox RecentImages::image(const PipelineImageRequest& request) {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == request; });
    if (found == entries_.end()) {
        return nullptr;
    }
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().second;
}

void RecentImages::insert(ImageBox box, const PipelineImageRequest& request) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == request; });
    entries_.insert(entries_.begin(), {request, std::move(box)});
    if (entries_.size() > capacity_) {
        entries_.resize(capacity_);
    }
}

void RecentImages::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::vector<PipelineImageRequest> RecentImages::requests() const {
    std::lock_guard lock(mutex_);
    std::vector<PipelineImageRequest> result;
    for (const auto& entry : entries_) {
        result.push_back(entry.first);
    }
    return result;
}

} // namespace korvanta::app
